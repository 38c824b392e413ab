function loadkvf_frames_benchmark(width, height, frames)
  % Reads a folder of FRAMES KVF files of WIDTH by HEIGHT values (written
  % with writekvf, 12-bit values, so that the files differ in size as real
  % frames do) as the README's "Reading a folder of frames" does, in a loop
  % over dir, and prints the time per call as a ratio against the host's
  % strict floor for as many calls (host_floor with each frame's size: a MEX
  % that only builds the same struct, its matrix uninitialised, and writes
  % every element once on as many threads as loadkvf takes for the file),
  % and beside the zero-fill floor (Octave's zero-filled matrix, one
  % thread). The loop and the floors take turns, so that a change in the
  % machine's speed reaches all; the best of 5 rounds is printed. Checks
  % every frame read, and that the frames differ in size.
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

  rounds = 5;
  loopSeconds = inf;
  strictSeconds = inf;
  zeroSeconds = inf;
  % Each part of a round starts with the images of the last part gone, in
  % the loop and in the floors alike, so that the heap hands each the same
  % memory (a folder read once fills memory the call has not touched yet).
  % The floors keep their images as the loop does.
  for round = 1:rounds
    tic;
    images = read_folder(folder);
    loopSeconds = min(loopSeconds, toc);
    check_frames(images, column, row);
    images = {};
    tic;
    images = cell(frames, 1);
    for k = 1:frames
      s = host_floor(height, width, sizes(k));
      images{k} = s.image;
    end
    strictSeconds = min(strictSeconds, toc);
    images = {};
    tic;
    images = cell(frames, 1);
    for k = 1:frames
      s = host_floor(height, width);
      images{k} = s.image;
    end
    zeroSeconds = min(zeroSeconds, toc);
    images = {};
    s = [];
  end
  perCall = loopSeconds / frames;
  perStrict = strictSeconds / frames;
  perZero = zeroSeconds / frames;
  printf('  %-42s %7.3f ms a frame (%.0f frames/s, %.0f MB/s)   loadkvf = %.2fx the strict floor\n', ...
         'loadkvf in a loop over dir (best of 5)', perCall * 1e3, 1 / perCall, bytes / loopSeconds / 1e6, ...
         perCall / perStrict);
  printf('  %-42s %7.3f ms a frame\n', 'strict floor, as many calls (best of 5)', perStrict * 1e3);
  printf('  %-42s %7.3f ms a frame   loadkvf = %.2fx the zero-fill floor\n', ...
         'zero-fill floor, as many calls (best of 5)', perZero * 1e3, perCall / perZero);
  printf('  every frame read as written\n');
end

function check_frames(images, column, row)
  for k = 1:numel(images)
    expected = mod(column * 3 + row * 5 + k * 17, 4096);
    if ~isequal(images{k}, expected)
      error('loadkvfBenchmark:differ', 'frame %d was not read as written', k);
    end
  end
end

function images = read_folder(folder)
  % The loop of the README.
  files = dir(fullfile(folder, '*.kvf'));
  images = cell(numel(files), 1);
  for k = 1:numel(files)
    s = loadkvf(fullfile(folder, files(k).name));
    images{k} = s.image;
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
