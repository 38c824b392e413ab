function writekvf_octave_tests (case_name)
  % Runs one group of checks of writekvf (matlab/writekvf.m), reading what it
  % wrote back with the built loadkvf. Fails with an error when a check fails.
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  feval (["check_" case_name], folder);
  printf ("%s: passed\n", case_name);
end

function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end

function bytes = file_bytes (name)
  fid = fopen (name, "rb");
  assert (fid >= 0, "cannot read %s", name);
  bytes = fread (fid, Inf, "uchar=>char")';
  fclose (fid);
end

function check_writes_the_format_line_by_line (folder)
  name = fullfile (folder, "small.kvf");
  writekvf (name, [1 2 3; -4 5 6], {" first", "second\n"}, [7; 8]);
  assert (file_bytes (name), "P2\n# first\n#second\n3 2\n1\n2\n3\n-4\n5\n6\nP2\n1 2\n7\n8\n");
  writekvf (name, 9);
  assert (file_bytes (name), "P2\n#\n1 1\n9\n");
end

function check_values_round_trip (folder)
  name = fullfile (folder, "values.kvf");
  % Each matrix is written and read back; loadkvf holds values as singles.
  cases = {
    5
    [1 2 3]
    [1; 2; 3]
    [0 -1; 255 -65536; 16777216 -16777216]
    [-2147483648 2147483647 16777217 -16777219]
    reshape(0:11, 4, 3)'
    int32([-7 8; 9 -10])
    uint8([0 255])
    int64([-2147483648; 2147483647])
    single([3 -4; 5 6])
    logical([1 0 1])
    sparse([0 3; 4 0])
    -0
  };
  for k = 1:numel (cases)
    values = cases{k};
    writekvf (name, values, {"c"});
    s = loadkvf (name);
    expected = double (single (double (full (values))));
    assert (isequal (s.image, expected), "case %d does not read back", k);
    assert (class (s.image), "double");
    assert (isempty (s.raw));
    assert (s.comment, {"c\n"});
  end
  % The value written is the exact integer; only loadkvf rounds it.
  writekvf (name, [16777217 -2147483647]);
  assert (file_bytes (name), "P2\n#\n2 1\n16777217\n-2147483647\n");
end

function check_large_image_round_trips (folder)
  name = fullfile (folder, "large.kvf");
  width = 1500;
  height = 1000;
  values = reshape (mod ((0:width * height - 1) * 7919, 2000003) - 1000000, height, width);
  writekvf (name, values, {" large"});
  s = loadkvf (name);
  assert (isequal (s.image, values));
  assert (s.comment, {" large\n"});
end

function check_both_blocks_round_trip (folder)
  name = fullfile (folder, "blocks.kvf");
  image = [1 2 3; 4 5 6];
  raws = {[9 8 7; 6 5 4], [9; 8], [1 2 3 4; 5 6 7 8], 4095, zeros(0, 5), zeros(3, 0), []};
  for k = 1:numel (raws)
    writekvf (name, image, {"two blocks"}, raws{k});
    s = loadkvf (name);
    assert (s.image, image);
    assert (isequal (size (s.raw), size (raws{k})), "raw %d has the wrong shape", k);
    assert (isequal (s.raw, raws{k}), "raw %d does not read back", k);
  end
  writekvf (name, image, {"one block"});
  s = loadkvf (name);
  assert (s.image, image);
  assert (isempty (s.raw));
end

function check_comments_round_trip (folder)
  name = fullfile (folder, "comments.kvf");
  longest = repmat ("x", 1, 1021);   % '#', 1021 characters and LF: 1023
  cases = {
    % written                                     read back
    {" with a leading space"},                    {" with a leading space\n"}
    {"ends in a newline\n"},                      {"ends in a newline\n"}
    {"a", "b\n", "", "\n"},                       {"a\n"; "b\n"; "\n"; "\n"}
    {"%d %s \\n 100%"},                           {"%d %s \\n 100%\n"}
    {"# hash and\ttab", "a\rb"},                  {"# hash and\ttab\n"; "a\rb\n"}
    {"bild-\xC3\xBC-\xE7\x94\xBB"},               {"bild-\xC3\xBC-\xE7\x94\xBB\n"}
    {longest},                                    {[longest "\n"]}
    {[longest "\n"]},                             {[longest "\n"]}
    {"one"; "column"},                            {"one\n"; "column\n"}
    "a char row vector is one comment",           {"a char row vector is one comment\n"}
  };
  for k = 1:rows (cases)
    writekvf (name, [1 2], cases{k, 1});
    s = loadkvf (name);
    assert (s.comment, cases{k, 2});
    assert (s.image, [1 2]);
  end
end

function check_no_comments_write_one_empty_line (folder)
  % loadkvf reads a file without comment lines as empty, so writekvf writes
  % one empty comment line when it is given none.
  name = fullfile (folder, "none.kvf");
  for comment = {{}, cell(0, 1), "", {""}}
    writekvf (name, [3 4; 5 6], comment{1}, 7);
    assert (file_bytes (name), "P2\n#\n2 2\n3\n4\n5\n6\nP2\n1 1\n7\n");
    s = loadkvf (name);
    assert (s.comment, {"\n"});
    assert (s.image, [3 4; 5 6]);
    assert (s.raw, 7);
  end
  writekvf (name, [3 4]);
  s = loadkvf (name);
  assert (s.comment, {"\n"});
  assert (s.image, [3 4]);
end

function check_argument_errors (folder)
  name = fullfile (folder, "a.kvf");
  ok = [1 2];
  cases = {
    "Ombrix:writekvf:invalidNumInputs",  {}
    "Ombrix:writekvf:invalidNumInputs",  {name}
    "Ombrix:writekvf:invalidFileName",   {5, ok}
    "Ombrix:writekvf:invalidFileName",   {"", ok}
    "Ombrix:writekvf:invalidFileName",   {[name; name], ok}
    "Ombrix:writekvf:invalidFileName",   {{name}, ok}
    "Ombrix:writekvf:invalidValues",     {name, "text"}
    "Ombrix:writekvf:invalidValues",     {name, {1}}
    "Ombrix:writekvf:invalidValues",     {name, [1 2i]}
    "Ombrix:writekvf:invalidValues",     {name, ones(2, 2, 2)}
    "Ombrix:writekvf:invalidValues",     {name, ok, {}, ones(1, 1, 2)}
    "Ombrix:writekvf:invalidValues",     {name, struct("a", 1)}
    "Ombrix:writekvf:tooManyValues",     {name, sparse(2147483648, 1)}
    "Ombrix:writekvf:emptyImage",        {name, []}
    "Ombrix:writekvf:emptyImage",        {name, zeros(0, 3)}
    "Ombrix:writekvf:notIntegers",       {name, [1 2.5]}
    "Ombrix:writekvf:notIntegers",       {name, [1 NaN]}
    "Ombrix:writekvf:notIntegers",       {name, -Inf}
    "Ombrix:writekvf:notIntegers",       {name, ok, {}, 0.5}
    "Ombrix:writekvf:outOfRange",        {name, 2147483648}
    "Ombrix:writekvf:outOfRange",        {name, -2147483649}
    "Ombrix:writekvf:outOfRange",        {name, uint32(4294967295)}
    "Ombrix:writekvf:outOfRange",        {name, ok, {}, int64(-2147483649)}
    "Ombrix:writekvf:invalidComment",    {name, ok, 5}
    "Ombrix:writekvf:invalidComment",    {name, ok, {"a", 5}}
    "Ombrix:writekvf:invalidComment",    {name, ok, ["ab"; "cd"]}
    "Ombrix:writekvf:invalidComment",    {name, ok, {{"nested"}}}
    "Ombrix:writekvf:commentLineBreak",  {name, ok, {"two\nlines"}}
    "Ombrix:writekvf:commentLineBreak",  {name, ok, {"ok", "\nfirst"}}
    "Ombrix:writekvf:commentLineBreak",  {name, ok, {"ends in CR\r"}}
    "Ombrix:writekvf:commentLineBreak",  {name, ok, {"ends in CRLF\r\n"}}
    "Ombrix:writekvf:commentLineBreak",  {name, ok, {"two newlines\n\n"}}
    "Ombrix:writekvf:commentZeroChar",   {name, ok, {["a" char(0) "b"]}}
    "Ombrix:writekvf:commentTooLong",    {name, ok, {repmat("x", 1, 1022)}}
    "Ombrix:writekvf:commentTooLong",    {name, ok, {[repmat("x", 1, 1022) "\n"]}}
    "Ombrix:writekvf:commentTooLong",    {name, ok, {[repmat("x", 1, 1020) "\xC3\xBC"]}}
  };
  % An existing file is left as it was, and nothing else appears beside it.
  writekvf (name, 42, {"kept"});
  before = file_bytes (name);
  for k = 1:rows (cases)
    expect_error (cases{k, 1}, @() writekvf (cases{k, 2}{:}));
    assert (file_bytes (name), before);
    listing = dir (folder);
    assert (isequal (sort ({listing.name}), {".", "..", "a.kvf"}), "case %d left a file", k);
  end
end

function check_files_that_cannot_be_written (folder)
  % A folder that does not exist, and a name that is a folder.
  missing = fullfile (folder, "no such folder", "a.kvf");
  try
    writekvf (missing, [1 2]);
    error ("no error for a file in a missing folder");
  catch err
    assert (err.identifier, "Ombrix:writekvf:cannotWrite");
    assert (! isempty (strfind (err.message, missing)));
  end
  taken = fullfile (folder, "taken %s.kvf");
  mkdir (taken);
  try
    writekvf (taken, [1 2]);
    error ("no error for a name that is a folder");
  catch err
    assert (err.identifier, "Ombrix:writekvf:cannotWrite");
    assert (! isempty (strfind (err.message, taken)));
  end
  listing = dir (folder);
  assert (sort ({listing.name}), {".", "..", "taken %s.kvf"});
  assert (numel (dir (taken)), 2);   % still empty: "." and ".."
end

function check_rename_failure_leaves_no_temporary (folder)
  % A name longer than a file system takes (255 bytes): the temporary file
  % beside it is written, the rename fails, and the temporary file is removed.
  target = fullfile (folder, [repmat("n", 1, 300) ".kvf"]);
  try
    writekvf (target, [1 2]);
    error ("no error when the rename fails");
  catch err
    assert (err.identifier, "Ombrix:writekvf:cannotWrite");
    assert (! isempty (strfind (err.message, target)));
  end
  listing = dir (folder);
  assert (sort ({listing.name}), {".", ".."});
end

function check_relative_names_are_taken_in_the_current_folder (folder)
  % A relative name names a place under the current folder, whatever the
  % load path holds: a folder of that name elsewhere on the path does not
  % make it "a folder", and the temporary file of a failed rename beside a
  % relative name is removed too.
  here = pwd ();
  restore = onCleanup (@() cd (here));
  on_path = fullfile (folder, "on path");
  mkdir (fullfile (on_path, "images.kvf"));
  addpath (on_path);
  restore_path = onCleanup (@() rmpath (on_path));
  work = fullfile (folder, "work");
  mkdir (fullfile (work, "sub"));
  cd (work);

  writekvf ("images.kvf", [1 2]);
  assert (loadkvf (fullfile (work, "images.kvf")).image, [1 2]);
  writekvf (fullfile ("sub", "a.kvf"), [3; 4]);
  assert (loadkvf (fullfile (work, "sub", "a.kvf")).image, [3; 4]);
  mkdir ("taken.kvf");
  expect_error ("Ombrix:writekvf:cannotWrite", @() writekvf ("taken.kvf", 5));
  expect_error ("Ombrix:writekvf:cannotWrite", @() writekvf (fullfile ("sub", [repmat("n", 1, 300) ".kvf"]), 5));
  listing = dir (work);
  assert (sort ({listing.name}), {".", "..", "images.kvf", "sub", "taken.kvf"});
  listing = dir (fullfile (work, "sub"));
  assert (sort ({listing.name}), {".", "..", "a.kvf"});
end

function check_calls_nothing_newer_than_matlab_r2015a (folder)
  % The M-files run in MATLAB R2015a, the oldest MATLAB the module runs in:
  % none calls a function that came later (isfolder and isfile came with
  % R2017b, string functions with R2016b and after). Quoted text and
  % comments are left out before looking.
  newer = {"isfolder", "isfile", "isstring", "isStringScalar", "string", "strings", "strlength", ...
           "contains", "startsWith", "endsWith", "newline", "strip", "join", "split", "replace", ...
           "extractBefore", "extractAfter", "convertStringsToChars", "convertCharsToStrings"};
  matlab = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "matlab");
  for file = {"writekvf.m", "loadkvf.m", "build_loadkvf.m"}
    code = fileread (fullfile (matlab, file{1}));
    code = regexprep (code, "'[^'\\n]*'", "''");
    code = regexprep (code, "\"[^\"\\n]*\"", "\"\"");
    code = regexprep (code, "%[^\\n]*", "");
    for name = newer
      found = regexp (code, ["\\<" name{1} "\\>"], "once");
      assert (isempty (found), "%s calls %s, which MATLAB R2015a does not have", file{1}, name{1});
    end
  end
end
