function writekvf_octave_tests (case_name, folder, host)
  % Runs one group of checks of writekvf (matlab/writekvf.m), reading what it
  % wrote back with the built loadkvf. Fails with an error when a check fails.
  % FOLDER, when given and not empty, is where the check works (a file system
  % of its own, prepared by the caller); otherwise a temporary folder. HOST
  % "matlab" runs writekvf on MATLAB's terms (as_matlab/play_matlab.m).
  if (nargin < 2 || isempty (folder))
    folder = tempname ();
    mkdir (folder);
    cleanup = onCleanup (@() remove_folder (folder));
  end
  if (nargin > 2 && strcmp (host, "matlab"))
    here = fileparts (mfilename ("fullpath"));
    addpath (fullfile (here, "as_matlab"));
    playing = play_matlab ({fileparts(which ("writekvf"))});
  end
  feval (["check_" case_name], folder);
  if (nargin > 2 && strcmp (host, "matlab"))
    check_matlab_lacked_nothing ();
  end
  printf ("%s: passed\n", case_name);
end



function names = folder_listing (folder)
  listing = dir (folder);
  names = sort ({listing.name});
end

function mode = permission_bits (name)
  [info, status] = lstat (name);
  assert (status == 0, "cannot stat %s", name);
  mode = info.modestr(2:10);   % the type letter, the 9 bits and a space
end

function set_permissions (name, mode)
  % Octave has no chmod of its own.
  [status, output] = system (sprintf ("chmod %s '%s'", mode, name));
  assert (status == 0, "chmod %s %s: %s", mode, name, output);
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
  % Every number of digits, on both sides of each power of ten, with and
  % without a sign: writekvf counts the bytes each value takes.
  edges = [0, 10 .^ (0:9) - 1, 10 .^ (0:9), 2147483647];
  edges = [edges, -edges(2:end), -2147483648];
  writekvf (name, edges);
  assert (file_bytes (name), ["P2\n#\n" sprintf("%d 1\n", numel (edges)) sprintf("%d\n", edges)]);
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

% Run by on_a_full_disk.sh on a 64 KB tmpfs of its own (FOLDER). Whether the
% disk fills in the middle of the values, or only when the stream's last
% bytes go out at its close, the write fails with the system's reason, an
% existing file keeps every byte and its mode, and nothing else is left.
function check_full_disk_leaves_the_file_as_it_was (folder)
  keep = fullfile (folder, "keep.kvf");
  writekvf (keep, magic (4), {" the good file"}, [1 2]);
  set_permissions (keep, "640");
  good = file_bytes (keep);
  big = zeros (300, 300) + 12345;   % 540 KB of values
  calls = {
    {keep, big, {" new"}}
    {keep, [1 2], {" new"}, big}
    {fullfile(folder, "new.kvf"), big}
  };
  check_each_fails_on_a_full_disk ("full while writing", folder, calls, keep, good);

  % The disk full to its last byte: the few bytes of a small file stay in
  % the stream until it is closed, and only its size shows they were lost.
  filler = fullfile (folder, "filler");
  % (dd stops at the first write the file system refuses; Octave's own
  % fwrite and fflush do not tell.)
  system (sprintf ("dd if=/dev/zero of='%s' bs=1024 2> /dev/null", filler));
  assert (statvfs_free (folder) == 0, "the filler left room");
  calls = {
    {keep, 7, {" small"}}
    {fullfile(folder, "new.kvf"), 7}
  };
  check_each_fails_on_a_full_disk ("full before writing", folder, calls, keep, good, "filler");

  % With room again, the same file system takes the file.
  % (The temporary files of the failed writes hold no space any more.)
  delete (filler);
  assert (statvfs_free (folder) > 32 * 1024, "the failed writes still hold the disk's space");
  writekvf (keep, [5 6], {" new"});
  assert (loadkvf (keep).image, [5 6]);
  assert (permission_bits (keep), "rw-r-----");
end

function bytes = statvfs_free (folder)
  [status, output] = system (sprintf ("df --output=avail -B1 '%s' | tail -n 1", folder));
  assert (status == 0, output);
  bytes = str2double (output);
end

function check_each_fails_on_a_full_disk (label, folder, calls, keep, good, varargin)
  for k = 1:numel (calls)
    try
      writekvf (calls{k}{:});
      error ("%s, case %d: no error", label, k);
    catch err
      assert (strcmp (err.identifier, "Ombrix:writekvf:cannotWrite"), "%s, case %d: %s: %s", label, k, err.identifier, err.message);
      assert (! isempty (strfind (err.message, ["cannot write " calls{k}{1}])), err.message);
      % Octave tells the system's reason; MATLAB's ferror its own text.
      if (exist ("OCTAVE_VERSION", "builtin"))
        assert (! isempty (strfind (err.message, "No space left on device")), err.message);
      else
        assert (! isempty (regexp (err.message, "writing it failed \\(.+\\)")), err.message);
      end
    end
    assert (strcmp (file_bytes (keep), good), "%s, case %d changed %s", label, k, keep);
    assert (permission_bits (keep), "rw-r-----");
    assert (isequal (folder_listing (folder), sort ([{".", "..", "keep.kvf"}, varargin])), "%s, case %d left a file", label, k);
  end
end

% A file that is replaced keeps its permissions; a new file has those the
% umask gives; the umask is as it was after each call.
function check_replaced_files_keep_their_permissions (folder)
  name = fullfile (folder, "kept.kvf");
  for mode = {"600", "640", "644", "660", "664", "666", "604"}
    writekvf (name, 1);
    set_permissions (name, mode{1});
    before = permission_bits (name);
    writekvf (name, [2 3], {" replaced"});
    assert (strcmp (permission_bits (name), before), "mode %s is not kept", mode{1});
    assert (loadkvf (name).image, [2 3]);
  end
  old_mask = umask (22);
  restore = onCleanup (@() umask (old_mask));
  for mask = {{77, "rw-------"}, {22, "rw-r--r--"}, {2, "rw-rw-r--"}}
    umask (mask{1}{1});
    fresh = fullfile (folder, sprintf ("new %d.kvf", mask{1}{1}));
    writekvf (fresh, 1);
    assert (permission_bits (fresh), mask{1}{2});
    writekvf (name, 4);
    assert (umask (mask{1}{1}) == mask{1}{1}, "writekvf left another umask");
  end
  assert (folder_listing (folder), {".", "..", "kept.kvf", "new 2.kvf", "new 22.kvf", "new 77.kvf"});
end

% A symbolic link stays a link: the file it names, link after link, is
% replaced; a link to no file yet makes that file.
function check_symbolic_links_lead_to_the_file_written (folder)
  other = fullfile (folder, "other");
  mkdir (other);
  target = fullfile (other, "target.kvf");
  writekvf (target, 1);
  links = {
    % link                               what it holds
    fullfile(folder, "relative.kvf"),    fullfile("other", "target.kvf")
    fullfile(folder, "absolute.kvf"),    target
    fullfile(other, "chain.kvf"),        fullfile("..", "relative.kvf")
  };
  for k = 1:rows (links)
    [status, message] = symlink (links{k, 2}, links{k, 1});
    assert (status == 0, message);
  end
  for k = 1:rows (links)
    writekvf (links{k, 1}, [k 10], {" through a link"});
    assert (loadkvf (target).image, [k 10]);
    for j = 1:rows (links)
      assert (S_ISLNK (lstat (links{j, 1}).mode), "%s is no longer a link", links{j, 1});
    end
  end
  dangling = fullfile (folder, "dangling.kvf");
  symlink ("made.kvf", dangling);
  writekvf (dangling, 5);
  assert (S_ISLNK (lstat (dangling).mode));
  assert (loadkvf (fullfile (folder, "made.kvf")).image, 5);
  assert (folder_listing (other), {".", "..", "chain.kvf", "target.kvf"});
end

% Common mistakes are named in the message, with what to do instead.
function check_mistakes_get_a_hint (folder)
  name = fullfile (folder, "a.kvf");
  cases = {
    {magic(3), "x.kvf"},          "Ombrix:writekvf:invalidFileName",  "the file name comes first"
    {magic(3), name},             "Ombrix:writekvf:invalidFileName",  "not imwrite's order"
    {name, [0.5 0.25]},           "Ombrix:writekvf:notIntegers",      "round"
    {name, rand(2)},              "Ombrix:writekvf:notIntegers",      "im2uint8"
    {name, 1, {}, [1.5 2]},       "Ombrix:writekvf:notIntegers",      "raw must hold integers only"
    {name, uint8(ones(4, 4, 3))}, "Ombrix:writekvf:invalidValues",    "holds one channel"
    {name, ones(4, 4, 3)},        "Ombrix:writekvf:invalidValues",    "rgb2gray"
  };
  for k = 1:rows (cases)
    try
      writekvf (cases{k, 1}{:});
      error ("case %d: no error", k);
    catch err
      assert (err.identifier, cases{k, 2});
      assert (! isempty (strfind (err.message, cases{k, 3})), "case %d: %s", k, err.message);
    end
  end
  assert (folder_listing (folder), {".", ".."});
end

% Run as a user the system checks permissions for (as_an_unprivileged_user.sh).
function check_read_only_files_and_folders_are_refused (folder)
  read_only = fullfile (folder, "read-only.kvf");
  writekvf (read_only, 1, {" read-only"});
  set_permissions (read_only, "444");
  fid = fopen (read_only, "r+");
  if (fid >= 0)
    fclose (fid);
    error ("a file of mode 444 can be written here: this user skips permission checks");
  end
  good = file_bytes (read_only);
  expect_error ("Ombrix:writekvf:readOnlyFile", @() writekvf (read_only, [2 3]));
  assert (file_bytes (read_only), good);
  assert (permission_bits (read_only), "r--r--r--");
  assert (folder_listing (folder), {".", "..", "read-only.kvf"});

  % A writable file in a read-only folder: the temporary file beside it
  % cannot be made, and the message says the folder must be writable.
  closed = fullfile (folder, "ro");
  mkdir (closed);
  writable = fullfile (closed, "writable.kvf");
  writekvf (writable, 1);
  good = file_bytes (writable);
  set_permissions (closed, "555");
  restore = onCleanup (@() set_permissions (closed, "755"));
  for name = {writable, fullfile(closed, "new.kvf")}
    try
      writekvf (name{1}, [2 3]);
      error ("no error for %s in a read-only folder", name{1});
    catch err
      assert (err.identifier, "Ombrix:writekvf:cannotWrite");
      assert (! isempty (strfind (err.message, ["cannot write " name{1} ": Permission denied"])), err.message);
      assert (! isempty (strfind (err.message, "the folder must be writable")), err.message);
    end
  end
  assert (file_bytes (writable), good);
  assert (folder_listing (closed), {".", "..", "writable.kvf"});
end
