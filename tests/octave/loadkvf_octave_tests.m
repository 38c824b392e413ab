function loadkvf_octave_tests (case_name)
  % Runs one group of checks of the built loadkvf MEX function, called as a
  % user calls it. Fails with an error when a check fails.
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  feval (["check_" case_name], folder);
  global loadkvf_as_matlab   % set where a check played MATLAB
  if (isstruct (loadkvf_as_matlab))
    addpath (fullfile (fileparts (mfilename ("fullpath")), "as_matlab"));
    check_matlab_lacked_nothing ();
  end
  printf ("%s: passed\n", case_name);
end

function path = write_file (folder, name, bytes)
  path = fullfile (folder, name);
  fid = fopen (path, "wb");
  assert (fid >= 0, "cannot write %s", path);
  fwrite (fid, bytes, "uchar");
  fclose (fid);
end

function expect_empty_fields (s)
  assert (isstruct (s) && isequal (size (s), [1 1]));
  assert (fieldnames (s), {"image"; "raw"; "comment"});
  assert (isempty (s.image) && isempty (s.raw) && isempty (s.comment));
end

function check_argument_errors (folder)
  name = write_file (folder, "a.kvf", "P2\n#c\n1 1\n5\n");
  expect_error ("Ombrix:transform:invalidNumInputs", @() loadkvf ());
  expect_error ("Ombrix:transform:invalidNumInputs", @() loadkvf (name, name));
  expect_error ("MATLAB:transform:maxlhs", @() two_outputs (name));
  expect_error ("Ombrix:transform:invalidInput", @() loadkvf (5));
  expect_error ("Ombrix:transform:invalidInput", @() loadkvf ({name}));
  % Octave puts the function's name before the text.
  try
    loadkvf ();
  catch err
    assert (regexp (err.message, "One input required\\.$", "once") > 0);
  end
  try
    loadkvf (5);
  catch err
    assert (regexp (err.message, "String is required\\.$", "once") > 0);
  end
end

function two_outputs (name)
  [a, b] = loadkvf (name);
end

function check_zero_outputs_fill_ans (folder)
  name = write_file (folder, "a.kvf", "P2\n#c\n2 1\n5\n6\n");
  loadkvf (name);
  assert (ans.image, [5 6]);
end

function check_unreadable_and_invalid_files (folder)
  printed = evalc ("s = loadkvf (fullfile (folder, 'missing.kvf'));");
  assert (printed, "");
  expect_empty_fields (s);
  printed = evalc ("s = loadkvf (folder);");
  assert (printed, "");
  expect_empty_fields (s);
  printed = evalc ("s = loadkvf ('');");
  assert (printed, "");
  expect_empty_fields (s);
  name = write_file (folder, "p5.kvf", "P5\n#c\n1 1\n5\n");
  printed = evalc ("s = loadkvf (name);");
  assert (printed, "Not a valid KVF file\n");
  expect_empty_fields (s);
  expect_empty_fields (loadkvf (write_file (folder, "nocomment.kvf", "P2\n1 1\n5\n")));
end

function check_comments_and_crlf (folder)
  s = loadkvf (write_file (folder, "c.kvf", "P2\r\n# scan\r\n#\n#last\r\n3 2\r\n1\r\n2\n3\r\n4\n5\r\n6\r\n"));
  assert (s.comment, {" scan\n"; "\n"; "last\n"});
  assert (s.image, [1 2 3; 4 5 6]);
  % 1023 characters a line: the rest of a longer comment is a line of its own.
  long = repmat ("a", 1, 1022);
  s = loadkvf (write_file (folder, "long.kvf", ["P2\n#" long "#rest\n1 1\n7\n"]));
  assert (s.comment, {long; "rest\n"});
  assert (s.image, 7);
  s = loadkvf (write_file (folder, "cut.kvf", ["P2\n#" long "rest\n1 1\n7\n"]));
  expect_empty_fields (s);  % "rest" was the size line: no values
end

function check_two_blocks_keep_their_shapes (folder)
  first = "P2\n#c\n3 2\n1\n2\n3\n4\n5\n6\n";
  s = loadkvf (write_file (folder, "same.kvf", [first "P2\n3 2\n9\n8\n7\n6\n5\n4\n"]));
  assert (s.image, [1 2 3; 4 5 6]);
  assert (s.raw, [9 8 7; 6 5 4]);
  s = loadkvf (write_file (folder, "smaller.kvf", [first "P2\n1 2\n9\n8\n"]));
  assert (s.image, [1 2 3; 4 5 6]);
  assert (s.raw, [9; 8]);
  s = loadkvf (write_file (folder, "larger.kvf", [first "P2\n4 2\n1\n2\n3\n4\n5\n6\n7\n8\n"]));
  assert (s.image, [1 2 3; 4 5 6]);
  assert (s.raw, [1 2 3 4; 5 6 7 8]);
  s = loadkvf (write_file (folder, "none.kvf", first));
  assert (isempty (s.raw));
  assert (class (s.image), "double");
end

function check_file_errors (folder)
  name = write_file (folder, "cut %s.kvf", "P2\n#c\n2 2\n1\n2\n");
  try
    loadkvf (name);
    error ("no error for a truncated file");
  catch err
    assert (err.identifier, "Ombrix:loadkvf:truncatedFile");
    assert (! isempty (strfind (err.message, name)));
    assert (! isempty (strfind (err.message, "2 of 4 values")));
  end
  name = write_file (folder, "second.kvf", "P2\n#c\n1 1\n1\nP2\n");
  expect_error ("Ombrix:loadkvf:truncatedFile", @() loadkvf (name));
  name = write_file (folder, "huge.kvf", "P2\n#c\n40000 40000\n1\n");
  expect_error ("Ombrix:loadkvf:truncatedFile", @() loadkvf (name));
  for size_line = {"-1 2", "2 -1", "2147483648 1", "65536 65536"}
    name = write_file (folder, "size.kvf", ["P2\n#c\n" size_line{1} "\n1\n"]);
    expect_error ("Ombrix:loadkvf:invalidSize", @() loadkvf (name));
  end
end

function check_long_and_non_ascii_names (folder)
  deep = folder;
  while (numel (deep) < 1100)
    deep = fullfile (deep, repmat ("d", 1, 200));
    mkdir (deep);
  end
  s = loadkvf (write_file (deep, "deep.kvf", "P2\n#c\n1 1\n7\n"));
  assert (s.image, 7);
  s = loadkvf (write_file (folder, "bild-\xC3\xBC-\xE7\x94\xBB.kvf", "P2\n#c\n1 1\n8\n"));
  assert (s.image, 8);
end

function check_large_file_compared_whole (folder)
  width = 2000;
  height = 2000;
  k = 0:(width * height - 1);
  values = mod (k * 7919, 2000003) - 1000000;
  name = fullfile (folder, "large.kvf");
  fid = fopen (name, "w");
  fprintf (fid, "P2\n# large\n%d %d\n", width, height);
  fprintf (fid, "%d\n", values);
  fclose (fid);
  s = loadkvf (name);
  % Value k stands at row floor(k / width), column mod(k, width).
  assert (isequal (s.image, reshape (values, width, height)'));
  assert (s.comment, {" large\n"});
end

function check_help_text (folder)
  text = evalc ("help loadkvf");
  assert (! isempty (strfind (text, "S = LOADKVF(FILENAME)")));
  assert (! isempty (strfind (text, "Ombrix:loadkvf:truncatedFile")));
  assert (! isempty (strfind (text, "must be a char row vector")));
  check_help_example_runs ("loadkvf");
  check_see_also_names_exist ("loadkvf", {"kvfinfo", "kvfformat", "writekvf", "build_loadkvf"});
  check_see_also_names_exist ("writekvf", {"loadkvf", "kvfinfo", "kvfformat"});
  check_see_also_names_exist ("kvfinfo", {"loadkvf", "kvfformat", "imfinfo", "writekvf"});
end

% matlab/loadkvf.m is a function that stands in where no module is: beside
% a module, or after it on the path, the module runs; before it on the
% path, it hands the call on to the module; alone, it says how to build one.
function check_help_text_file_without_and_with_a_module (folder)
  oldPath = path ();
  restorePath = onCleanup (@() path (oldPath));
  builtFolder = fileparts (file_in_loadpath ("loadkvf.mex"));
  helpFolder = fileparts (file_in_loadpath ("build_loadkvf.m"));
  assert (exist (fullfile (builtFolder, "loadkvf.m"), "file") == 2);  % the build puts the help text beside it
  aloneFolder = fullfile (folder, "module alone");
  mkdir (aloneFolder);
  copyfile (fullfile (builtFolder, "loadkvf.mex"), aloneFolder);
  name = write_file (folder, "a.kvf", "P2\n#c\n2 1\n3\n4\n");
  rmpath (builtFolder);
  rmpath (helpFolder);
  for moduleFolder = {builtFolder, aloneFolder}
    for helpFirst = [false true]
      if (helpFirst)
        addpath (helpFolder, moduleFolder{1});
      else
        addpath (moduleFolder{1}, helpFolder);
      end
      pathBefore = path ();
      s = loadkvf (name);
      assert (s.image, [3 4]);
      assert (s.comment, {"c\n"});
      loadkvf (name);
      assert (ans.raw, zeros (0, 0));
      expect_error ("Ombrix:transform:invalidNumInputs", @() loadkvf ());
      expect_error ("Ombrix:transform:invalidNumInputs", @() loadkvf (name, name));
      expect_error ("MATLAB:transform:maxlhs", @() two_outputs (name));
      expect_error ("Ombrix:loadkvf:truncatedFile", @() loadkvf (write_file (folder, "cut.kvf", "P2\n#c\n2 2\n1\n")));
      assert (path (), pathBefore);
      rmpath (moduleFolder{1}, helpFolder);
    end
  end

  addpath (helpFolder);
  assert (which ("loadkvf"), fullfile (helpFolder, "loadkvf.m"));
  pathBefore = path ();
  try
    loadkvf (name);
    error ("no error without a module");
  catch err
    assert (err.identifier, "Ombrix:loadkvf:noModule");
    for part = {computer("arch"), "build_loadkvf", "mex -setup C++"}
      assert (! isempty (strfind (err.message, part{1})), "the message names no %s: %s", part{1}, err.message);
    end
  end
  assert (path (), pathBefore);
  % The help text is still what help shows.
  assert (! isempty (strfind (evalc ("help loadkvf"), "S = LOADKVF(FILENAME)")));
end

% loadkvf.m, kvfinfo.m and writekvf.m hand the call on alike to a module in a folder
% of its own, whichever comes first on the path, with the path's folders
% given relative to the current folder; the path is as it was after.
function check_help_text_files_forward_by_relative_paths (folder)
  forward_by_relative_paths (folder, false);
end

% The same on MATLAB's terms (as_matlab/play_matlab.m): the canonical paths
% through fileattrib, and nothing MATLAB lacks called.
function check_help_text_files_forward_on_matlabs_terms (folder)
  forward_by_relative_paths (folder, true);
end

function forward_by_relative_paths (folder, playing)
  oldPath = path ();
  restorePath = onCleanup (@() path (oldPath));
  here = pwd ();
  restoreFolder = onCleanup (@() cd (here));
  builtFolder = fileparts (file_in_loadpath ("loadkvf.mex"));
  helpFolder = fileparts (file_in_loadpath ("build_loadkvf.m"));
  mkdir (fullfile (folder, "modules"));
  mkdir (fullfile (folder, "help"));
  for name = {"loadkvf", "kvfinfo", "writekvf"}
    copyfile (fullfile (builtFolder, [name{1} ".mex"]), fullfile (folder, "modules"));
    copyfile (fullfile (helpFolder, [name{1} ".m"]), fullfile (folder, "help"));
  end
  copyfile (fullfile (helpFolder, "private"), fullfile (folder, "help", "private"));
  write_file (folder, "a.kvf", "P2\n#c\n2 1\n3\n4\n");
  rmpath (builtFolder);
  rmpath (helpFolder);
  if (playing)
    addpath (fullfile (fileparts (mfilename ("fullpath")), "as_matlab"));
    restoreHost = play_matlab ({fullfile(folder, "help")});
  end
  cd (folder);
  for helpFirst = [false true]
    if (helpFirst)
      addpath ("help", "modules");
      expected = fullfile (folder, "help", "loadkvf.m");
    else
      addpath ("modules", "help");
      expected = fullfile (folder, "modules", "loadkvf.mex");
    end
    assert (canonicalize_file_name (which ("loadkvf")), canonicalize_file_name (expected));
    pathBefore = path ();
    assert (loadkvf ("a.kvf").image, [3 4]);
    info = kvfinfo ("a.kvf");
    assert ([info.Width info.Height], [2 1]);
    assert (info.Comment, {"c\n"});
    expect_error ("Ombrix:loadkvf:truncatedFile", @() loadkvf (write_file (folder, "cut.kvf", "P2\n#c\n2 2\n1\n")));
    expect_error ("Ombrix:kvfinfo:notKvfFile", @() kvfinfo (write_file (folder, "p5.kvf", "P5\n1 1\n5\n")));
    writekvf ("w.kvf", [5 6], {" handed on"});
    assert (file_bytes (fullfile (folder, "w.kvf")), "P2\n# handed on\n2 1\n5\n6\n");
    expect_error ("Ombrix:writekvf:notIntegers", @() writekvf ("w.kvf", 0.5));
    assert (path (), pathBefore);
    rmpath ("help", "modules");
  end
  addpath ("help");
  expect_error ("Ombrix:loadkvf:noModule", @() loadkvf ("a.kvf"));
  expect_error ("Ombrix:kvfinfo:noModule", @() kvfinfo ("a.kvf"));
  expect_error ("Ombrix:writekvf:noModule", @() writekvf ("w.kvf", 1));
end

function check_help_example_runs (name)
  % Runs the code of the help text's example (the first lines indented
  % deeper than the text after the line that starts with "Example"), all
  % but the lines that draw: octave-cli here has no graphics.
  lines = strsplit (get_help_text (name), "\n");
  first = find (strncmp (strtrim (lines), "Example", 7), 1);
  assert (! isempty (first), "%s: no example in the help text", name);
  is_code = strncmp (lines, "     ", 5);
  start = find (is_code(first + 1:end), 1) + first;
  stop = find (! is_code(start:end), 1) + start - 2;
  code = strtrim (lines(start:stop));
  assert (! isempty (code), "%s: the example has no code", name);
  drawing = ! cellfun (@isempty, regexp (code, "^(imagesc|imshow|figure)\\>"));
  assert (any (drawing) && ! all (drawing));
  eval (strjoin (code(! drawing), "\n"));
  assert (exist ("s", "var") == 1 && isequal (size (s.image), [48 64]));
end

function check_see_also_names_exist (name, expected)
  % The names after "See also" are functions on the path, and the ones expected.
  text = get_help_text (name);
  see_also = regexp (text, "See also\\s+([^\\n]*)", "tokens", "once");
  assert (! isempty (see_also), "%s: no See also line", name);
  names = lower (strtrim (strsplit (regexprep (see_also{1}, "\\.\\s*$", ""), ",")));
  assert (names, expected);
  for k = 1:numel (names)
    assert (exist (names{k}) != 0, "%s names %s, which is not on the path", name, names{k});
  end
end

function check_build_script_builds_in_octave (folder)
  printed = evalc ("build_loadkvf (folder);");
  addpath (folder);
  restore = onCleanup (@() rmpath (folder));
  assert (strcmp (which ("loadkvf"), fullfile (folder, "loadkvf.mex")));
  s = loadkvf (write_file (folder, "a.kvf", "P2\n#built\n2 1\n3\n4\n"));
  assert (s.image, [3 4]);
  assert (s.comment, {"built\n"});
  assert (strcmp (which ("kvfinfo"), fullfile (folder, "kvfinfo.mex")));
  info = kvfinfo (fullfile (folder, "a.kvf"));
  assert ([info.Width info.Height info.HasRawBlock], [2 1 0]);
  assert (! isempty (strfind (printed, ["built " fullfile(folder, "kvfinfo.mex")])));
  % It says where the module is and gives a line to try, which works as printed.
  assert (! isempty (strfind (printed, ["built " fullfile(folder, "loadkvf.mex")])));
  try_line = regexp (printed, "addpath\\([^\n]*", "match", "once");
  assert (! isempty (strfind (try_line, "'examples', 'example.kvf'")));
  eval ([try_line ";"]);
  assert (size (s.image), [48 64]);
end

% Puts the test doubles of MATLAB's mex, mex.getCompilerConfigurations,
% ispc, isunix, ismac and mexext first on the path, and plays MATLAB for
% build_loadkvf (as_matlab/play_matlab.m) while a check sets the doubles up
% as MATLAB (build_double_reset): OCTAVE_VERSION is not there, and the
% functions MATLAB lacks fail. Until a check sets them up otherwise, they
% tell what is true.
function restore = use_build_doubles ()
  if (ispc ())
    platform = "windows";
  elseif (ismac ())
    platform = "mac";
  else
    platform = "linux";
  end
  warning ("off", "Octave:shadowed-function");
  here = fileparts (mfilename ("fullpath"));
  doubles = fullfile (here, "build_doubles");
  addpath (fullfile (here, "as_matlab"));
  playing = play_matlab ({fileparts(which ("build_loadkvf"))}, false);
  addpath (doubles);
  build_double_reset ("octave", platform, []);
  restore = {playing, onCleanup(@() rmpath (doubles))};
end

% A compiler as mex.getCompilerConfigurations tells of it; VERSION, when
% given, is its Version field.
function compiler = compiler_named (name, manufacturer, short_name, version)
  compiler = struct ("Name", name, "Manufacturer", manufacturer, "ShortName", short_name, "Language", "C++");
  if (nargin > 3)
    compiler.Version = version;
  end
end

% What the module's folders hold, folder after folder, each in name order.
% The sources of loadkvf's module: every .cpp of the folders but kvfinfo's
% entry point, which is kvfinfo's own module.
function sources = listed_sources (root)
  [~, found] = system (sprintf ("cd '%s' && find reader -name '*.cpp' | LC_ALL=C sort", root));
  sources = cellfun (@(name) fullfile (root, name), strsplit (strtrim (found), "\n"), "UniformOutput", false);
  for folder = {"gateway", "parallel"}
    sources = [sources, sort(glob(fullfile (root, folder{1}, "*.cpp")))'];
  end
  sources(strcmp (sources, fullfile (root, "gateway", "kvfinfo_entry.cpp"))) = [];
  sources(strcmp (sources, fullfile (root, "gateway", "writekvf_entry.cpp"))) = [];
end

function check_build_script_picks_flags_for_each_compiler (folder)
  restore = use_build_doubles ();
  global loadkvf_build_double
  root = fileparts (fileparts (which ("build_loadkvf")));
  sources = listed_sources (root);
  assert (any (strcmp (sources, fullfile (root, "gateway", "mex_entry.cpp"))));
  cases = {
    "windows", compiler_named("Microsoft Visual C++ 2019", "Microsoft", "MSVCPP160"), ...
      {"COMPFLAGS=$COMPFLAGS /std:c++17"}, "loadkvf.mexw64";
    "windows", compiler_named("MinGW64 Compiler (C++)", "GNU", "mingw64-g++", "8.1"), ...
      {"CXXFLAGS=$CXXFLAGS -std=c++17"}, "loadkvf.mexw64";
    "windows", compiler_named("MinGW64 Compiler (C++)", "GNU", "mingw64-g++"), ...
      {"CXXFLAGS=$CXXFLAGS -std=c++17"}, "loadkvf.mexw64";
    "linux", compiler_named("g++", "GNU", "g++", "12.2.0"), ...
      {"CXXFLAGS=$CXXFLAGS -std=c++17 -pthread", "LDFLAGS=$LDFLAGS -pthread -static-libstdc++", ...
       "LINKLIBS=$LINKLIBS -ldl"}, "loadkvf.mexa64";
    "linux", compiler_named("g++", "GNU", "g++", "7"), ...
      {"CXXFLAGS=$CXXFLAGS -std=c++17 -pthread", "LDFLAGS=$LDFLAGS -pthread -static-libstdc++", ...
       "LINKLIBS=$LINKLIBS -ldl"}, "loadkvf.mexa64";
    "mac", compiler_named("Xcode Clang++", "Apple", "Clang++", "14.0.3"), ...
      {"CXXFLAGS=$CXXFLAGS -std=c++17"}, "loadkvf.mexmaci64"};
  for k = 1:rows (cases)
    [platform, compiler, flags, module] = cases{k, :};
    build_double_reset ("matlab", platform, compiler);
    printed = evalc ("build_loadkvf (folder);");
    assert (loadkvf_build_double.configuration_queries, {{"C++", "Selected"}});
    assert (numel (loadkvf_build_double.calls), 3);
    expected = [{"-compatibleArrayDims"}, flags, {["-I" root], "-outdir", folder, "-output", "loadkvf"}, sources];
    assert (loadkvf_build_double.calls{1}, expected);
    % kvfinfo: the same sources, its entry point in place of loadkvf's.
    kvfinfo_sources = [sources(! strcmp (sources, fullfile (root, "gateway", "mex_entry.cpp"))), ...
                       {fullfile(root, "gateway", "kvfinfo_entry.cpp")}];
    expected = [{"-compatibleArrayDims"}, flags, {["-I" root], "-outdir", folder, "-output", "kvfinfo"}, kvfinfo_sources];
    assert (loadkvf_build_double.calls{2}, expected);
    % writekvf: the same with the writer and its entry point.
    writekvf_sources = [sources(! strcmp (sources, fullfile (root, "gateway", "mex_entry.cpp"))), ...
                        sort(glob(fullfile (root, "writer", "*.cpp")))', {fullfile(root, "gateway", "writekvf_entry.cpp")}];
    expected = [{"-compatibleArrayDims"}, flags, {["-I" root], "-outdir", folder, "-output", "writekvf"}, writekvf_sources];
    assert (loadkvf_build_double.calls{3}, expected);
    assert (isempty (strfind ([loadkvf_build_double.calls{1}{:}], "Werror")));
    % libgcc stays shared: only libstdc++ is linked in.
    assert (isempty (strfind ([loadkvf_build_double.calls{1}{:}], "static-libgcc")));
    assert (! isempty (strfind (printed, ["built " fullfile(folder, module)])));
    assert (! isempty (strfind (printed, ...
      sprintf ("addpath('%s'); s = loadkvf(fullfile('%s', 'examples', 'example.kvf'))", folder, root))));
  end
end

% MATLAB's MinGW-w64 before R2023a, and a Linux g++ as old, is GCC 6.3: the
% build stops before mex with an error that says what was found, what is
% needed and where the prebuilt module is.
function check_build_script_stops_for_a_compiler_too_old_for_cxx17 (folder)
  restore = use_build_doubles ();
  global loadkvf_build_double
  root = fileparts (fileparts (which ("build_loadkvf")));
  archive = ["loadkvf-" strtrim(fileread (fullfile (root, "VERSION"))) "-matlab.zip"];
  cases = {
    "windows", compiler_named("MinGW64 Compiler (C++)", "GNU", "mingw64-g++", "6.3"), "GCC 6.3", "GCC 7 or later", "loadkvf.mexw64";
    "windows", compiler_named("MinGW64 Compiler (C++)", "GNU", "mingw64-g++", "4.9.2"), "GCC 4.9.2", "GCC 7 or later", "loadkvf.mexw64";
    "linux", compiler_named("g++", "GNU", "g++", "6.3.0"), "GCC 6.3.0", "GCC 7 or later", "loadkvf.mexa64";
    "windows", compiler_named("Microsoft Visual C++ 2015", "Microsoft", "MSVCPP140", "14.0"), "version 14.0", "Visual Studio 2017 version 15.7", "loadkvf.mexw64"};
  for k = 1:rows (cases)
    [platform, compiler, found, needed, module] = cases{k, :};
    build_double_reset ("matlab", platform, compiler);
    try
      build_loadkvf (folder);
      error ("no error for %s %s", compiler.Name, compiler.Version);
    catch err
      assert (err.identifier, "Ombrix:build_loadkvf:compilerTooOld");
      for part = {compiler.Name, found, needed, module, archive}
        assert (! isempty (strfind (err.message, part{1})), "the message names no %s: %s", part{1}, err.message);
      end
    end
    assert (isempty (loadkvf_build_double.calls));
  end
end

% In MATLAB on Linux it prints the newest glibc symbol version the module
% needs, read with objdump -T, or that objdump is not there.
function check_build_script_reports_the_glibc_the_module_needs (folder)
  restore = use_build_doubles ();
  oldPath = getenv ("PATH");
  restorePath = onCleanup (@() setenv ("PATH", oldPath));
  compiler = compiler_named ("g++", "GNU", "g++", "12.2.0");
  module = file_in_loadpath ("loadkvf.mex");
  built = fullfile (folder, "loadkvf.mexa64");

  % The module Octave runs, read by the real objdump.
  [status, newest] = system (["objdump -T '" module "' | grep -o 'GLIBC_[0-9.]*[0-9]' | sort -uV | tail -n 1"]);
  assert (status == 0 && strncmp (newest, "GLIBC_2.", 8), "objdump -T found no glibc version in %s", module);
  newest = strtrim (newest);
  build_double_reset ("matlab", "linux", compiler, module);
  printed = evalc ("build_loadkvf (folder);");
  expected = sprintf ("%s needs glibc %s or later (%s, its newest glibc symbol version)", built, newest(7:end), newest);
  assert (! isempty (strfind (printed, expected)), "printed:\n%s", printed);

  % Versions compared number by number, GLIBC_PRIVATE left alone: an
  % objdump that prints a table of our own.
  bin = fullfile (folder, "bin");
  mkdir (bin);
  write_file (bin, "objdump", ["#!/bin/sh\n" ...
    "echo '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.2.5) free'\n" ...
    "echo '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.17) getauxval'\n" ...
    "echo '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.5) x'\n" ...
    "echo '0000000000000000      DF *UND*  0000000000000000  GLIBC_PRIVATE y'\n"]);
  assert (system (["chmod 755 '" fullfile(bin, "objdump") "'"]), 0);
  setenv ("PATH", [bin pathsep oldPath]);
  printed = evalc ("build_loadkvf (folder);");
  assert (! isempty (strfind (printed, sprintf ("%s needs glibc 2.17 or later (GLIBC_2.17,", built))), "printed:\n%s", printed);

  % No objdump on the path.
  empty = fullfile (folder, "empty");
  mkdir (empty);
  setenv ("PATH", empty);
  printed = evalc ("build_loadkvf (folder);");
  setenv ("PATH", oldPath);
  assert (! isempty (strfind (printed, sprintf ("objdump not found: cannot tell which glibc %s needs", built))), ...
          "printed:\n%s", printed);
  assert (isempty (strfind (printed, "or later")));

  % Elsewhere nothing of the kind is printed.
  others = {"windows", compiler_named("Microsoft Visual C++ 2019", "Microsoft", "MSVCPP160", "16.0");
            "mac", compiler_named("Xcode Clang++", "Apple", "Clang++", "14.0.3")};
  for k = 1:rows (others)
    build_double_reset ("matlab", others{k, :}, module);
    printed = evalc ("build_loadkvf (folder);");
    assert (isempty (strfind (printed, "needs glibc")) && isempty (strfind (printed, "objdump")), ...
            "printed on %s:\n%s", others{k, 1}, printed);
  end
end

function check_build_script_without_a_known_compiler (folder)
  restore = use_build_doubles ();
  global loadkvf_build_double
  root = fileparts (fileparts (which ("build_loadkvf")));
  build_double_reset ("matlab", "windows", []);
  expect_error ("Ombrix:build_loadkvf:noCompiler", @() build_loadkvf (folder));
  assert (isempty (loadkvf_build_double.calls));
  % An unknown compiler gets a warning and no flags of another's.
  build_double_reset ("matlab", "windows", compiler_named ("Intel oneAPI 2023 for C++", "Intel", "INTELCPP23"));
  lastwarn ("");
  evalc ("build_loadkvf (folder);");
  [~, identifier] = lastwarn ();
  assert (identifier, "Ombrix:build_loadkvf:unknownCompiler");
  assert (loadkvf_build_double.calls{1}, ...
          [{"-compatibleArrayDims", ["-I" root], "-outdir", folder, "-output", "loadkvf"}, listed_sources(root)]);
end

% The script builds from whatever .cpp files the module's folders hold (a
% folder split into many files needs no change to it), in MATLAB and Octave.
function check_build_script_builds_from_every_source_file (folder)
  restore = use_build_doubles ();
  global loadkvf_build_double
  tree = fullfile (folder, "tree");
  for part = {"matlab", "reader", fullfile("reader", "room"), "gateway", fullfile("gateway", "windows"), "parallel", fullfile("hosts", "octave")}
    mkdir (fullfile (tree, part{1}));
  end
  copyfile (which ("build_loadkvf"), fullfile (tree, "matlab"));
  for name = {"reader/b_part.cpp", "reader/room/c_part.cpp", "reader/a_part.cpp", "reader/a_part.h", "reader/notes.txt", ...
              "gateway/entry.cpp", "gateway/windows/not_a_source.cpp", "parallel/pool.cpp", ...
              "hosts/octave/octave_adapter.cpp"}
    write_file (tree, name{1}, "");
  end
  addpath (fullfile (tree, "matlab"));
  restore_tree = onCleanup (@() rmpath (fullfile (tree, "matlab")));
  assert (which ("build_loadkvf"), fullfile (tree, "matlab", "build_loadkvf.m"));
  sources = cellfun (@(name) fullfile (tree, name), ...
                     {"reader/a_part.cpp", "reader/b_part.cpp", "reader/room/c_part.cpp", "gateway/entry.cpp", "parallel/pool.cpp"}, ...
                     "UniformOutput", false);
  out = fullfile (folder, "out");

  build_double_reset ("matlab", "linux", compiler_named ("g++", "GNU", "g++"));
  evalc ("build_loadkvf (out);");
  assert (loadkvf_build_double.calls{1}(end - 4:end), sources);

  % Octave: the adapter too, the gateway told that text is UTF-8, C++17
  % without -Werror, and CXXFLAGS as they were afterwards.
  setenv ("CXXFLAGS", "-O1");
  build_double_reset ("octave", "linux", []);
  evalc ("build_loadkvf (out);");
  assert (loadkvf_build_double.calls{1}, [{["-I" tree], "-DLOADKVF_HOST_OCTAVE", "-o", fullfile(out, "loadkvf.mex")}, ...
                                          sources, {fullfile(tree, "hosts", "octave", "octave_adapter.cpp")}]);
  assert (loadkvf_build_double.cxxflags{1}, "-std=c++17 -O2 -Wall -Wextra");
  assert (getenv ("CXXFLAGS"), "-O1");
  assert (isempty (loadkvf_build_double.configuration_queries));
end

function check_bundled_example_is_what_its_script_makes (folder)
  bundled = file_in_loadpath ("example.kvf");
  name = fullfile (folder, "example.kvf");
  kvf_make_example (name);
  assert (fileread (name), fileread (bundled));
  s = loadkvf (bundled);
  assert (size (s.image), [48 64]);
  assert (size (s.raw), [24 32]);
  assert (numel (s.comment), 3);
end

% Run under a memory limit of 350 MB (tests/octave/CMakeLists.txt): the
% 5000-by-5000 image needs 200 MB as doubles, more than is left.
function check_out_of_memory_under_a_limit (folder)
  name = fullfile (folder, "large.kvf");
  fid = fopen (name, "wb");
  fwrite (fid, "P2\n#c\n5000 5000\n");
  lines = repmat ("7\n", 1, 1e6);
  for k = 1:25
    fwrite (fid, lines);
  end
  fclose (fid);
  clear lines;
  try
    loadkvf (name);
    error ("expected Ombrix:loadkvf:outOfMemory, none raised");
  catch err
    assert (err.identifier, "Ombrix:loadkvf:outOfMemory");
    assert (err.message, ["loadkvf: The KVF file \"" name "\" needs 200000000 bytes for its 5000-by-5000 image; out of memory."]);
  end
  % Octave goes on as before.
  s = loadkvf (write_file (folder, "small.kvf", "P2\n#c\n2 1\n3\n4\n"));
  assert (s.image, [3 4]);
  x = ones (1000);
  assert (sum (x(:)), 1e6);
end

% A FIFO has no size to look at beforehand: it is read as it comes.
function check_fifo_is_read (folder)
  source = write_file (folder, "source.kvf", "P2\n#c\n3 2\n1\n2\n3\n4\n5\n6\nP2\n1 2\n7\n8\n");
  fifo = fullfile (folder, "pipe.kvf");
  assert (mkfifo (fifo, 600), 0);  % the mode in octal digits
  system (sprintf ("cat '%s' > '%s' &", source, fifo));
  s = loadkvf (fifo);
  assert (s.image, [1 2 3; 4 5 6]);
  assert (s.raw, [7; 8]);
  assert (s.comment, {"c\n"});
end

% A pipe whose comment lines are many times what it holds at once is read
% once, by loadkvf and by kvfinfo alike: its comments are kept, the pipe is
% never opened again (which would wait for a writer that never comes).
function check_fifo_with_many_comments_is_read (folder)
  for count = [40000 100000]
    comments = repmat ("#c\n", 1, count);
    source = write_file (folder, "source.kvf", ["P2\n" comments "2 1\n5\n6\nP2\n1 1\n7\n"]);
    fifo = fullfile (folder, sprintf ("pipe-%d.kvf", count));
    assert (mkfifo (fifo, 600), 0);
    system (sprintf ("cat '%s' > '%s' &", source, fifo));
    s = loadkvf (fifo);
    assert (size (s.comment), [count 1]);
    assert (s.comment{end}, "c\n");
    assert (s.image, [5 6]);
    assert (s.raw, 7);
    system (sprintf ("cat '%s' > '%s' &", source, fifo));
    info = kvfinfo (fifo);
    assert (numel (info.Comment), count);
    assert ([info.Width info.Height info.HasRawBlock], [2 1 1]);
  end
end

function check_readme_demo_output_and_preview_are_current (folder)
  % The README shows what the demo prints and the picture it writes
  % (docs/example-preview.png): kvf_show_example, run as the demo runs it, prints
  % that text and writes those pixels.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  readme = fileread (fullfile (root, "README.md"));
  shown = regexp (readme, "```\\n(loadkvf\\('examples/example\\.kvf'\\)\\n.*?)```", "tokens", "once");
  assert (! isempty (shown), "README.md shows no demo output");
  mkdir (fullfile (folder, "examples"));
  mkdir (fullfile (folder, "build"));
  copyfile (fullfile (root, "examples", "example.kvf"), fullfile (folder, "examples"));
  here = pwd ();
  restore = onCleanup (@() cd (here));
  cd (folder);
  printed = evalc ("kvf_show_example ('examples/example.kvf', 'build/example-preview.png')");
  assert (printed, shown{1});
  assert (isequal (imread (fullfile (folder, "build", "example-preview.png")), ...
                   imread (fullfile (root, "docs", "example-preview.png"))));
end

% PGM files read by KVF's rules, as the README's PGM section tells of them.
function check_pgm_files_read_as_the_readme_says (folder)
  cases = {
    % the file                                         error              image
    "P2\n2 2\n255\n10 20\n30 40\n",                    "truncatedFile",   []
    "P2\n# c\n4 2\n255\n1 2 3 4\n5 6 7 8\n",           "truncatedFile",   []
    "P2\n2 2\n255\n10\n20\n30\n40\n",                  "",                []
    "P2\n# c\n2 2\n255\n10\n20\n30\n40\n",             "",                [255 10; 20 30]
    "P2\n# c\n2 2 255\n10\n20\n30\n40\n",              "",                [10 20; 30 40]
  };
  for k = 1:rows (cases)
    name = write_file (folder, sprintf ("%d.pgm", k), cases{k, 1});
    try
      s = loadkvf (name);
      identifier = "";
    catch err
      identifier = err.identifier;
    end
    if (isempty (cases{k, 2}))
      assert (isempty (identifier) && isequal (s.image, cases{k, 3}), "case %d: %s", k, identifier);
    else
      assert (strcmp (identifier, ["Ombrix:loadkvf:" cases{k, 2}]), "case %d: %s", k, identifier);
    end
  end
end
