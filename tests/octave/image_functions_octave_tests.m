function image_functions_octave_tests (case_name, host)
  % Runs one group of checks of kvfformat as MATLAB's and Octave's image
  % functions call it. HOST "matlab" runs the
  % M-files on MATLAB's terms (as_matlab/play_matlab.m), "octave" as they
  % are. Fails with an error when a check fails.
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  playing = strcmp (host, "matlab");
  if (playing)
    addpath (fullfile (fileparts (mfilename ("fullpath")), "as_matlab"));
  end
  feval (["check_" case_name], folder, playing);
  if (playing)
    check_matlab_lacked_nothing ();
  end
  printf ("%s (%s): passed\n", case_name, host);
end



function restore = as_matlab_if (playing, varargin)
  restore = [];
  if (playing)
    restore = play_matlab ({fileparts(which ("kvfformat"))}, true, varargin{:});
  end
end

% Each function of the entry as MATLAB's image functions call them
% (imformats, imread, imfinfo and imwrite in MATLAB's documentation):
%   tf = isa(filename); info = info(filename);
%   [X, map] = read(filename, extraArgs{:}); write(data, map, filename, params{:}).
function check_entry_as_the_image_functions_call_it (folder, playing)
  restore = as_matlab_if (playing);
  format = kvfformat ();
  matlab_fields = {"ext"; "isa"; "info"; "read"; "write"; "alpha"; "description"};
  if (playing)
    assert (fieldnames (format), matlab_fields);
  else
    assert (sort (fieldnames (format)), sort ([matlab_fields; {"coder"; "multipage"}]));
  end
  image = [1 -2 3; 4 5 4095];
  raw = [7 8];
  name = fullfile (folder, "a.kvf");
  writekvf (name, image, {" made here"}, raw);

  assert (feval (format.isa, name), true);
  other = fullfile (folder, "b.kvf");
  fid = fopen (other, "w");
  fwrite (fid, "P5\n1 1\n5\n");
  fclose (fid);
  assert (feval (format.isa, other), false);

  info = feval (format.info, name);
  names = fieldnames (info);
  assert (names(1:9), {"Filename"; "FileModDate"; "FileSize"; "Format"; "FormatVersion"; ...
                       "Width"; "Height"; "BitDepth"; "ColorType"});
  listing = dir (name);
  assert ({info.Filename, info.FileSize, info.Format, info.FormatVersion}, ...
          {canonicalize_file_name(name), listing.bytes, "kvf", "P2"});
  assert ({info.Width, info.Height, info.BitDepth, info.ColorType}, {3, 2, 64, "grayscale"});
  assert (! isempty (regexp (info.FileModDate, '^\d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d:\d\d$', "once")));

  % imread asks for the image and its colormap; Octave's for the image.
  [A, map] = feval (format.read, name);
  assert ({A, map}, {image, []});
  assert (feval (format.read, name), image);
  for args = {{2}, {"Index", 2}}
    [A, map] = feval (format.read, name, args{1}{:});
    assert ({A, map}, {raw, []});
  end

  % imwrite passes the colormap, [] for an image that is not indexed, and
  % its name-value pairs; without 'Raw' the file has one block.
  expected = fullfile (folder, "expected.kvf");
  written = fullfile (folder, "written.kvf");
  calls = {
    % imwrite's parameters               writekvf's arguments after the name
    {},                                   {image}
    {"Comment", {" a", "b"}},             {image, {" a", "b"}}
    {"Comment", " one", "Raw", raw},      {image, " one", raw}
    {"raw", zeros(0, 2), "comment", {}},  {image, {}, zeros(0, 2)}
  };
  for k = 1:rows (calls)
    feval (format.write, image, [], written, calls{k, 1}{:});
    writekvf (expected, calls{k, 2}{:});
    assert (strcmp (file_bytes (written), file_bytes (expected)), "imwrite call %d", k);
  end
  assert (regexp (file_bytes (written), "P2\n2 0\n$", "once") > 0);
  feval (format.write, image, [], written);
  assert (isempty (strfind (file_bytes (written)(4:end), "P2")));
  assert (kvfinfo (written).HasRawBlock, false);
end

% What the README shows of the image functions, in Octave's own.
function check_readme_forms_through_imformats (folder, playing)
  assert (! playing, "imformats, imread and imwrite here are Octave's");
  before = imformats ();
  imformats ("add", kvfformat ());
  restore = onCleanup (@() imformats ("remove", "kvf"));
  x = fullfile (folder, "x.kvf");
  y = fullfile (folder, "y.kvf");
  writekvf (x, [10 20; 30 40], {" x"}, [5 6 7]);
  s = loadkvf (x);
  A = imread (x);
  assert (A, s.image);
  assert (imread (x, "Index", 2), s.raw);
  assert (imread (x, 2), s.raw);
  assert (imfinfo (x), kvfinfo (x));
  imwrite (A, y, "Comment", {" made here"});
  writekvf (x, A, {" made here"});
  assert (file_bytes (y), file_bytes (x));
  imwrite (A, y);
  writekvf (x, A);
  assert (file_bytes (y), file_bytes (x));
  clear restore
  assert (imformats (), before);
end

% The check itself: a shipped file that calls a function MATLAB lacks fails
% while MATLAB is played, also when it catches the error, and not otherwise.
function check_a_call_of_what_matlab_lacks_fails (folder, playing)
  assert (playing, "this checks the MATLAB play itself");
  shipped = fullfile (folder, "shipped");
  mkdir (shipped);
  fid = fopen (fullfile (shipped, "flushes_quietly.m"), "w");
  fputs (fid, "function flushes_quietly ()\ntry\n  fflush (stdout);\ncatch\nend\nend\n");
  fclose (fid);
  fid = fopen (fullfile (shipped, "flushes.m"), "w");
  fputs (fid, "function flushes ()\nif exist ('OCTAVE_VERSION', 'builtin')\n  fflush (stdout);\nend\nend\n");
  fclose (fid);
  addpath (shipped);
  restore_path = onCleanup (@() rmpath (shipped));
  global loadkvf_as_matlab
  restore = play_matlab ({shipped});
  flushes ();   % in an Octave branch: not reached
  assert (isempty (loadkvf_as_matlab.missing_calls));
  flushes_quietly ();
  assert (numel (loadkvf_as_matlab.missing_calls), 1);
  assert (! isempty (strfind (loadkvf_as_matlab.missing_calls{1}, "fflush (flushes_quietly, line 3)")));
  fflush (stdout);   % this file's own call: Octave's
  assert (numel (loadkvf_as_matlab.missing_calls), 1);
  try
    check_matlab_lacked_nothing ();
    error ("a call of fflush went unnoticed");
  catch err
    assert (! isempty (strfind (err.message, "fflush")), err.message);
  end
  clear restore
  restore = play_matlab ({shipped}, false);   % Octave played: its branch runs
  flushes ();
  assert (isempty (loadkvf_as_matlab.missing_calls));
end
