function build_loadkvf_calls (root, doubles)
  % Prints what matlab/build_loadkvf in ROOT gives to mex, through the test
  % doubles in DOUBLES (tests/octave/build_doubles): one line a source, as
  % "matlab PATH" (MATLAB on Linux with g++) and "octave PATH" (Octave),
  % PATH relative to ROOT, and "octave-flag FLAG" for each -D flag of
  % Octave's call. Nothing is compiled.
  warning ("off", "Octave:shadowed-function");
  addpath (fullfile (doubles, "..", "as_matlab"));
  playing = play_matlab ({fullfile(root, "matlab")}, false);
  addpath (doubles);
  global loadkvf_build_double
  build_double_reset ("octave", "linux", []);  % the doubles of ispc and the rest need their state
  addpath (fullfile (root, "matlab"));
  out = tempname ();
  mkdir (out);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (out, "s"));
  compiler = struct ("Name", "g++", "Manufacturer", "GNU", "ShortName", "g++", "Language", "C++");
  build_double_reset ("matlab", "linux", compiler);
  evalc ("build_loadkvf (out);");
  print_sources ("matlab", loadkvf_build_double.calls{1}, root);
  build_double_reset ("octave", "linux", []);
  evalc ("build_loadkvf (out);");
  print_sources ("octave", loadkvf_build_double.calls{1}, root);
  given = loadkvf_build_double.calls{1};
  for k = find (strncmp (given, "-D", 2))
    printf ("octave-flag %s\n", given{k});
  end
  check_matlab_lacked_nothing ();
end

function print_sources (host, given, root)
  prefix = [root "/"];
  for k = 1:numel (given)
    argument = strrep (given{k}, filesep, "/");
    if (numel (argument) > 4 && strcmp (argument(end - 3:end), ".cpp"))
      assert (strncmp (argument, prefix, numel (prefix)), "a source outside the checkout: %s", argument);
      printf ("%s %s\n", host, argument(numel (prefix) + 1:end));
    end
  end
end
