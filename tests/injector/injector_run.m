function injector_run (name)
  % One run of the allocation sweep: the call under the injector (the only
  % call it counts is the first), how it ended, then a plain call that must
  % read the file whole, and an allocation of Octave's own.
  [image, raw, comment] = injector_file ();
  expected = struct ("image", image, "raw", raw, "comment", {comment});
  try
    s = loadkvf (name);
    printf ("first: %s\n", outcome_of (s, expected));
  catch err
    printf ("first: error %s|%s\n", err.identifier, strrep (err.message, "\n", " "));
  end
  clear s;
  s = loadkvf (name);
  printf ("second: %s\n", outcome_of (s, expected));
  x = ones (1000);
  printf ("octave: %s\n", merge (sum (x(:)) == 1e6, "reads on", "WRONG"));
end

function text = outcome_of (s, expected)
  if (isequal (s, expected) && isequal (fieldnames (s), fieldnames (expected)))
    text = "correct";
  elseif (isstruct (s))
    text = sprintf ("WRONG image %s raw %s comment %s", mat2str (size (s.image)), mat2str (size (s.raw)),
                    mat2str (size (s.comment)));
  else
    text = "WRONG not a struct";
  end
end
