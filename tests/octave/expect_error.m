% Calls `call` and checks that it raises an error with `identifier`; shared
% by the Octave test files.
function expect_error (identifier, call)
  try
    call ();
  catch err
    assert (err.identifier, identifier);
    return;
  end
  error ("expected error %s, none raised", identifier);
end
