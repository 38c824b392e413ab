function loadkvf_frames_benchmark(width, height, frames)
  % Reads a folder of FRAMES KVF files of WIDTH by HEIGHT values (written
  % with writekvf, 12-bit values, so that the files differ in size as real
  % frames do), one call a frame, and prints the time per call as a ratio
  % against the host's I/O floor for as many calls (host_floor with each
  % frame's name: its bytes read, nothing parsed, then the strict floor) and
  % its strict floor (host_floor with each frame's size: a MEX that only
  % builds the same struct, its matrix uninitialised, and writes every
  % element once on as many threads as loadkvf takes for the file), and
  % beside the zero-fill floor (Octave's zero-filled matrix, one thread).
  % Checks every frame read, and that the frames differ in size.
  %
  %   loadkvf_frames_benchmark(640, 480, 50)
  if nargin < 3
    frames = 50;
  end
  if nargin < 2
    width = 640;
    height = 480;
  end
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() remove_folder(folder));
  [column, row] = meshgrid(0:width - 1, 0:height - 1);
  for k = 1:frames
    frame = mod(column * 3 + row * 5 + k * 17, 4096);
    writekvf(fullfile(folder, sprintf('frame%03d.kvf', k)), frame, {sprintf(' frame %d', k)});
  end
  listing = dir(fullfile(folder, '*.kvf'));
  sizes = [listing.bytes];
  bytes = sum(sizes);
  printf('%d frames of %d by %d values, %.1f MB in all, %d to %d bytes each\n', numel(listing), width, height, ...
         bytes / 1e6, min(sizes), max(sizes));
  if frames > 1 && min(sizes) == max(sizes)
    error('loadkvfBenchmark:sameSizes', 'the frames were meant to differ in size');
  end

  names = cell(numel(listing), 1);
  for k = 1:numel(listing)
    names{k} = fullfile(folder, listing(k).name);
  end
  check_frames(names, column, row);

  % The names are listed once, before the rounds: the loop times the calls
  % alone, each result dropped at the next call, as a loop that processes
  % each frame and goes on drops it (50 images kept alive would make every
  % call fault in fresh memory, the floors' as much as loadkvf's). Every
  % call is made straight, not through a function handle. loadkvf and the
  % floors take turns, so that a change in the machine's speed reaches all;
  % the best of 5 rounds is printed.
  % In a process whose heap has not yet held a block of a frame's matrix
  % (2.4 MB at 640 by 480), glibc maps each call's matrix afresh and every
  % call, loadkvf's and the floors' alike, pays its page faults: one pass of
  % each shows that. Freeing a matrix of four frames raises glibc's mmap
  % threshold (and its trim threshold, twice that) above what a call holds
  % at once, the module's matrix and the host's copy, as reading any larger
  % image first does; the heap then hands the same memory out again, and the
  % rounds are timed so. (A matrix one column wider than a frame is not
  % enough: the heap's top is trimmed and faulted in again each call.)
  tic;
  for k = 1:frames
    s = loadkvf(names{k});
  end
  coldCall = toc / frames;
  s = [];
  tic;
  for k = 1:frames
    s = host_floor(height, width, names{k});
  end
  coldIo = toc / frames;
  s = [];
  warm = zeros(2 * height, 2 * width);
  warm = [];
  rounds = 5;
  loopSeconds = inf;
  ioSeconds = inf;
  strictSeconds = inf;
  zeroSeconds = inf;
  for round = 1:rounds
    tic;
    for k = 1:frames
      s = loadkvf(names{k});
    end
    loopSeconds = min(loopSeconds, toc);
    s = [];
    tic;
    for k = 1:frames
      s = host_floor(height, width, names{k});
    end
    ioSeconds = min(ioSeconds, toc);
    s = [];
    tic;
    for k = 1:frames
      s = host_floor(height, width, sizes(k));
    end
    strictSeconds = min(strictSeconds, toc);
    s = [];
    tic;
    for k = 1:frames
      s = host_floor(height, width);
    end
    zeroSeconds = min(zeroSeconds, toc);
    s = [];
  end
  perCall = loopSeconds / frames;
  perIo = ioSeconds / frames;
  perStrict = strictSeconds / frames;
  perZero = zeroSeconds / frames;
  printf('  %-42s %7.3f ms a frame (%.0f frames/s, %.0f MB/s)   loadkvf = %.2fx the I/O floor, %.2fx the strict floor\n', ...
         'loadkvf over the frames (best of 5)', perCall * 1e3, 1 / perCall, bytes / loopSeconds / 1e6, ...
         perCall / perIo, perCall / perStrict);
  printf('  %-42s %7.3f ms a frame\n', 'I/O floor, as many calls (best of 5)', perIo * 1e3);
  printf('  %-42s %7.3f ms a frame\n', 'strict floor, as many calls (best of 5)', perStrict * 1e3);
  printf('  %-42s %7.3f ms a frame   loadkvf = %.2fx the zero-fill floor\n', ...
         'zero-fill floor, as many calls (best of 5)', perZero * 1e3, perCall / perZero);
  printf('  %-42s %7.3f ms a frame, the I/O floor %.3f ms   loadkvf = %.2fx the I/O floor\n', ...
         'first pass, a fresh heap (one pass each)', coldCall * 1e3, coldIo * 1e3, coldCall / coldIo);
  printf('  every frame read as written\n');
end

function check_frames(names, column, row)
  for k = 1:numel(names)
    expected = mod(column * 3 + row * 5 + k * 17, 4096);
    if ~isequal(loadkvf(names{k}).image, expected)
      error('loadkvfBenchmark:differ', 'frame %d was not read as written', k);
    end
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
