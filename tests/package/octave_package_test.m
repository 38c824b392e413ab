function octave_package_test (archive, version, octave_cli)
  % Installs the Octave package ARCHIVE with pkg install into a fresh
  % temporary prefix (its own package lists too, so that nothing outside it
  % changes), loads it, reads the bundled example and writes a file with
  % writekvf as a user would, runs the functions' own tests (test, pkg
  % test), runs the installed module out of memory in
  % OCTAVE_CLI (by default the one beside this Octave), then uninstalls it.
  % Fails with an error when a check fails.
  if nargin < 3
    octave_cli = fullfile (OCTAVE_HOME, "bin", "octave-cli");
  end
  real_lists = {pkg("local_list"), pkg("global_list")};
  real_lists_before = cellfun (@file_or_empty, real_lists, "uniformoutput", false);

  root = tempname ();
  mkdir (root);
  cleanup = onCleanup (@() remove_folder (root));
  prefix = fullfile (root, "share");
  archprefix = fullfile (root, "arch");
  pkg ("prefix", prefix, archprefix);
  pkg ("local_list", fullfile (root, "octave_packages"));
  pkg ("global_list", fullfile (root, "global_octave_packages"));

  printf ("pkg install %s\n", archive);
  pkg ("install", "-local", archive);
  installed = pkg ("list");
  assert (numel (installed), 1);
  assert (installed{1}.name, "loadkvf");
  assert (installed{1}.version, version);

  pkg ("load", "loadkvf");
  module = which ("loadkvf");
  printf ("pkg load loadkvf: %s\n", module);
  assert (strncmp (module, archprefix, numel (archprefix)));
  assert (regexp (module, "loadkvf\\.mex$", "once") > 0);
  % writekvf, its module beside loadkvf's.
  assert (which ("writekvf"), fullfile (fileparts (module), "writekvf.mex"));

  % The bundled example, read through the installed module.
  example = which ("example.kvf");
  assert (strncmp (example, prefix, numel (prefix)));
  s = loadkvf (example);
  assert (size (s.image), [48 64]);
  assert (size (s.raw), [24 32]);
  assert (s.comment{1}, " example image for loadkvf: rings, 0 to 255\n");
  printed = evalc ("kvf_show_example (example)");
  first_lines = sprintf ("loadkvf('%s')\n  comment: 3 lines\n", example);
  assert (strncmp (printed, first_lines, numel (first_lines)));
  assert (! isempty (strfind (printed, "image: 48 rows by 64 columns, min 0, max 255")));
  printf ("read %s: image %d by %d, raw %d by %d, %d comment lines\n", example, ...
          rows (s.image), columns (s.image), rows (s.raw), columns (s.raw), numel (s.comment));

  % demo shows the example file and a file written and read back.
  assert (! isempty (strfind (evalc ("demo loadkvf"), "image: 48 rows by 64 columns")));
  assert (! isempty (strfind (evalc ("demo writekvf"), "# a 3-by-4 ramp")));

  % news and citation show the package's NEWS and CITATION as text.
  assert (! isempty (strfind (evalc ("news loadkvf"), ["## " version])));
  cited = evalc ("citation loadkvf");
  assert (! isempty (strfind (cited, ["version " version])), cited);

  % help finds the help text beside the module; its See also names what
  % the package holds; the example it shows runs.
  text = evalc ("help loadkvf");
  assert (! isempty (strfind (text, "S = LOADKVF(FILENAME)")));
  assert (! isempty (regexp (get_help_text ("loadkvf"), "See also KVFINFO, KVFFORMAT, WRITEKVF\\.\\s*$", "once")));
  assert (! isempty (strfind (evalc ("help writekvf"), "WRITEKVF(FILENAME, IMAGE, COMMENT, RAW)")));
  s = [];
  eval ("s = loadkvf(which('example.kvf'));");
  assert (size (s.image), [48 64]);
  help_text = get_help_text ("loadkvf");
  assert (! isempty (strfind (help_text, "pkg install built it")));
  assert (isempty (strfind (lower (help_text), "build_loadkvf")), "the installed help names build_loadkvf");

  % kvfinfo, its module beside loadkvf's, its help text beside it.
  info_module = which ("kvfinfo");
  assert (info_module, fullfile (fileparts (module), "kvfinfo.mex"));
  info = kvfinfo (example);
  assert ([info.Height info.Width info.RawHeight info.RawWidth], [48 64 24 32]);
  assert (info.Comment, s.comment);
  assert (! isempty (strfind (evalc ("help kvfinfo"), "INFO = KVFINFO(FILENAME)")));
  printf ("kvfinfo %s: %d by %d, raw %d by %d\n", example, info.Height, info.Width, info.RawHeight, info.RawWidth);

  % writekvf and loadkvf of the package, together.
  name = fullfile (root, "written.kvf");
  writekvf (name, [1 -2 3; 4 5 -6], {" from the package"}, 7);
  s = loadkvf (name);
  assert (s.image, [1 -2 3; 4 5 -6]);
  assert (s.raw, 7);
  assert (s.comment, {" from the package\n"});
  printf ("writekvf and loadkvf round trip: passed\n");

  % The functions' own tests, as a user runs them in the package: test NAME
  % for each (with the installed modules, only the blocks about a
  % missing module are left out), then pkg test loadkvf (which writes its log
  % into the current folder, here a temporary one).
  for name = {"loadkvf", "kvfinfo", "kvfformat", "writekvf"}
    [passed, ran, ~, ~, ~, skipped] = test (name{1}, "quiet", stdout);
    printf ("test %s: %d of %d passed, %d skipped\n", name{1}, passed, ran, skipped);
    assert (ran > 0 && passed == ran, "test %s: %d of %d passed", name{1}, passed, ran);
    assert (skipped == any (strcmp (name{1}, {"loadkvf", "kvfinfo", "writekvf"})), "test %s skipped %d blocks", name{1}, skipped);
  end
  here = pwd ();
  cd (root);
  printed = evalc ("pkg ('test', 'loadkvf')");
  cd (here);
  printf ("%s", printed);
  for file = {"loadkvf.m", "kvfinfo.m", "kvfformat.m", "writekvf.m"}
    assert (! isempty (regexp (printed, [regexptranslate("escape", file{1}) "[ .]+ pass +[0-9]+/"], "once")), ...
            "pkg test loadkvf ran no tests of %s", file{1});
  end
  assert (! isempty (regexp (printed, "PASS +[1-9][0-9]*\n", "once")), "pkg test loadkvf: no test passed");
  assert (! isempty (regexp (printed, "FAIL +0\n", "once")), "pkg test loadkvf: a test failed");

  % A matrix that Octave cannot allocate is reported under the module's own
  % identifier, with what the file needs: the Octave tests' check, run on
  % the installed module in an octave-cli of its own under a memory limit.
  octave_tests = fullfile (fileparts (fileparts (mfilename ("fullpath"))), "octave");
  check = sprintf ("addpath('%s'); addpath('%s'); assert (which ('loadkvf'), '%s'); loadkvf_octave_tests('out_of_memory_under_a_limit');", ...
                   fileparts (module), octave_tests, module);
  [status, output] = system (sprintf ("ulimit -v 350000 && exec '%s' --norc --no-history --no-window-system --eval \"%s\"", ...
                                      octave_cli, check));
  printf ("%s", output);
  assert (status == 0, "the installed module out of memory: octave-cli ended with %d", status);

  pkg ("unload", "loadkvf");
  pkg ("uninstall", "-local", "loadkvf");
  assert (isempty (pkg ("list")));
  assert (exist ("loadkvf") == 0 && exist ("kvfinfo") == 0 && exist ("writekvf") == 0);
  assert (isempty (dir (fullfile (prefix, "loadkvf-*"))));
  assert (isempty (dir (fullfile (archprefix, "loadkvf-*"))));
  printf ("pkg uninstall loadkvf: nothing left in %s\n", root);

  real_lists_after = cellfun (@file_or_empty, real_lists, "uniformoutput", false);
  assert (real_lists_after, real_lists_before);
  printf ("octave package test: passed\n");
end

function bytes = file_or_empty (name)
  bytes = "";
  if (exist (name, "file"))
    bytes = fileread (name);
  end
end

function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
