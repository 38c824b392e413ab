function loadkvf_frames_benchmark(width, height, frames)
  % Reads a folder of FRAMES KVF files of WIDTH by HEIGHT values (written
  % with writekvf, 12-bit values) as the README's "Reading a folder of
  % frames" does, in a loop over dir, and prints the time per call beside the
  % host's floor (host_floor: a MEX that only builds the same struct and
  % writes every element once) for as many calls. The loop and the floor
  % take turns, so that a change in the machine's speed reaches both; the
  % best of 5 rounds is printed. Checks every frame read.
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
  bytes = sum([listing.bytes]);
  printf('%d frames of %d by %d values, %.1f MB in all, %d to %d bytes each\n', numel(listing), width, height, ...
         bytes / 1e6, min([listing.bytes]), max([listing.bytes]));

  rounds = 5;
  loopSeconds = inf;
  floorSeconds = inf;
  for round = 1:rounds
    tic;
    images = read_folder(folder);
    loopSeconds = min(loopSeconds, toc);
    tic;
    for k = 1:frames
      s = host_floor(height, width);
    end
    floorSeconds = min(floorSeconds, toc);
  end
  for k = 1:frames
    expected = mod(column * 3 + row * 5 + k * 17, 4096);
    if ~isequal(images{k}, expected)
      error('loadkvfBenchmark:differ', 'frame %d was not read as written', k);
    end
  end
  perCall = loopSeconds / frames;
  perFloor = floorSeconds / frames;
  printf('  %-40s %7.2f ms a frame (%.0f frames/s, %.0f MB/s)\n', ...
         'loadkvf in a loop over dir (best of 5)', perCall * 1e3, 1 / perCall, bytes / loopSeconds / 1e6);
  printf('  %-40s %7.2f ms a frame   loadkvf = %.2fx the floor\n', ...
         'host floor, as many calls (best of 5)', perFloor * 1e3, perCall / perFloor);
  printf('  every frame read as written\n');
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
