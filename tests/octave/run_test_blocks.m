function run_test_blocks (name, with_module)
  % Runs the %!test blocks of NAME.m with Octave's test, as test NAME and
  % pkg test do, and fails unless every block that ran passed. WITH_MODULE
  % says whether the loadkvf MEX file is on the path: with it, only the
  % block about a missing module is left out; without it, only that block
  % and the blocks that need no module run.
  [passed, ran, ~, ~, ~, skipped] = test (name, "quiet", stdout);
  printf ("test %s: %d of %d passed, %d skipped for want or presence of the module\n", ...
          name, passed, ran, skipped);
  assert (ran > 0, "%s.m has no tests", name);
  assert (passed == ran, "test %s: %d of %d passed", name, passed, ran);
  has_module = ! isempty (file_in_loadpath (["loadkvf." mexext]));
  assert (has_module == with_module, "the module is %son the path", ifelse_text (has_module, "", "not "));
  if (with_module)
    % loadkvf, kvfinfo and writekvf have one block for a missing module.
    assert (skipped == any (strcmp (name, {"loadkvf", "kvfinfo", "writekvf"})), ...
            "test %s skipped %d blocks with the module there", name, skipped);
  else
    assert (skipped > 0, "test %s ran the module's blocks without a module", name);
  end
end

function text = ifelse_text (condition, yes, no)
  text = no;
  if (condition)
    text = yes;
  end
end
