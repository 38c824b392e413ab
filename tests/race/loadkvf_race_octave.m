function loadkvf_race_octave (writer, seconds)
  % Calls loadkvf on one name for SECONDS (10 by default, or the environment's
  % LOADKVF_RACE_SECONDS) while WRITER (kvf_race_writer) renames complete and
  % cut KVF files over it in a process of its own. Every call must give one
  % of the files whole, Ombrix:loadkvf:truncatedFile, or (a file replaced at
  % every step) readFailed "... changed while it was read."; never the
  % empty struct or a mix. Prints the count of each outcome.
  if (nargin < 2)
    seconds = str2double (getenv ("LOADKVF_RACE_SECONDS"));
    if (isnan (seconds))
      seconds = 10;
    end
  end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  target = "frame.kvf";
  name = fullfile (folder, target);
  kinds = file_kinds ();

  % The writer stops by itself after a while, or when the stop file appears.
  system (sprintf ("'%s' '%s' '%s' %g > /dev/null 2>&1 &", writer, folder, target, seconds + 30));
  stopWriter = onCleanup (@() stop_writer (folder, target));
  wait_for (name, 10);

  outcomes = struct ("name", {}, "count", {});
  calls = 0;
  started = tic ();
  while (toc (started) < seconds && calls < 20000)
    outcomes = count_outcome (outcomes, outcome_of (name, kinds));
    calls++;
  end
  clear stopWriter;  % stops the writer and waits for it
  written = load_done_counts (folder, target);

  printf ("%d calls while %d complete and %d cut files were renamed over the name:\n", ...
          calls, written(1), written(2));
  failures = 0;
  wholeFiles = 0;
  truncated = 0;
  for k = 1:numel (outcomes)
    allowed = strncmp (outcomes(k).name, "file ", 5) || any (strcmp (outcomes(k).name, {"truncatedFile", "replaced"}));
    mark = "";
    if (! allowed)
      mark = "  <- not allowed";
      failures += outcomes(k).count;
    end
    wholeFiles += strncmp (outcomes(k).name, "file ", 5) * outcomes(k).count;
    truncated += strcmp (outcomes(k).name, "truncatedFile") * outcomes(k).count;
    printf ("  %d  %s%s\n", outcomes(k).count, outcomes(k).name, mark);
  end
  assert (written(3) == 0, "the writer failed");
  assert (failures == 0, "%d calls gave neither one file whole nor truncatedFile nor a replaced file", failures);
  % The race ran: files of both sorts were read while the writer renamed.
  assert (wholeFiles > 0 && truncated > 0 && written(1) + written(2) > 100);
end

% The table of tests/race/race_files.cpp: each block's value k (row
% floor(k / width), column mod(k, width)) is mod(k * stride + offset, modulus).
function kinds = file_kinds ()
  kinds = struct ("name", {"A", "B", "C", "D"}, ...
                  "comment", {{" race file A"; " three comment lines"; " a large image and a second block"}, ...
                              {" race file B"}, {" race file C, small"; " no second block"}, {" race file D, small"}}, ...
                  "image", {block(2000, 1000, 7, 3, 100), block(1000, 1600, 13, 1, 1000), ...
                            block(320, 240, 17, 4, 1000), block(500, 400, 19, 6, 100)}, ...
                  "raw", {block(300, 200, 11, 5, 1000), block(64, 48, 3, 2, 1000), [], block(20, 10, 23, 7, 100)});
  for k = 1:numel (kinds)
    kinds(k).comment = cellfun (@(c) [c "\n"], kinds(k).comment, "UniformOutput", false);
  end
end

function values = block (width, height, stride, offset, modulus)
  k = 0:(width * height - 1);
  values = reshape (mod (k * stride + offset, modulus), width, height)';
end

function outcome = outcome_of (name, kinds)
  try
    s = loadkvf (name);
  catch err
    if (strcmp (err.identifier, "Ombrix:loadkvf:truncatedFile"))
      outcome = "truncatedFile";
    elseif (strcmp (err.identifier, "Ombrix:loadkvf:readFailed") && ...
            ! isempty (regexp (err.message, "changed while it was read\\.$", "once")))
      outcome = "replaced";
    else
      outcome = ["error " err.identifier ": " err.message];
    end
    return;
  end
  if (isempty (s.image) && isempty (s.raw) && isempty (s.comment))
    outcome = "all fields empty";
    return;
  end
  for k = 1:numel (kinds)
    if (isequal (s.image, kinds(k).image) && isequal (s.raw, kinds(k).raw) && isequal (s.comment, kinds(k).comment))
      outcome = ["file " kinds(k).name];
      return;
    end
  end
  outcome = sprintf ("a struct that is none of the files: image %dx%d, raw %dx%d, %d comments", ...
                     rows (s.image), columns (s.image), rows (s.raw), columns (s.raw), numel (s.comment));
end

function outcomes = count_outcome (outcomes, outcome)
  k = find (strcmp ({outcomes.name}, outcome));
  if (isempty (k))
    outcomes(end + 1) = struct ("name", outcome, "count", 1);
  else
    outcomes(k).count++;
  end
end

function wait_for (file, seconds)
  started = tic ();
  while (! exist (file, "file"))
    assert (toc (started) < seconds, "no %s after %g s", file, seconds);
    pause (0.01);
  end
end

function stop_writer (folder, target)
  fclose (fopen (fullfile (folder, [target ".stop"]), "w"));
  wait_for (fullfile (folder, [target ".done"]), 30);
end

function counts = load_done_counts (folder, target)
  counts = dlmread (fullfile (folder, [target ".done"]));
end

function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
