function loadkvf_octave_benchmark(width, height)
  % Times loadkvf in Octave beside the host's floor (host_floor: a MEX that
  % only builds the same struct and writes every element once), fscanf and
  % dlmread on the same file, and wc -l, all in this one process, and prints
  % the ratios. Checks that loadkvf reads what fscanf reads. Small files are
  % read many times in a loop, as a folder of frames is; the figures are per
  % call.
  %
  %   loadkvf_octave_benchmark(4096)       % 4096 by 4096 values, 0..65535
  %   loadkvf_octave_benchmark(640, 480)   % a frame of 640 columns, 480 rows
  if nargin < 1
    width = 4096;
  end
  if nargin < 2
    height = width;
  end
  name = [tempname() '.kvf'];
  cleanup = onCleanup(@() delete(name));
  values = mod((0:width * height - 1) * 7919, 65536);  % in doubles: uint32 products saturate
  fid = fopen(name, 'w');
  fprintf(fid, 'P2\n# benchmark\n%d %d\n', width, height);
  fprintf(fid, '%d\n', values);
  fclose(fid);
  info = dir(name);
  calls = max(1, round(2e7 / (width * height)));
  printf('%d by %d values, LF, %.1f MB, %d calls a round\n', width, height, info.bytes / 1e6, calls);

  runs = 5;
  % loadkvf and the floor take turns, so that a change in the machine's
  % speed during the run reaches both.
  loadSeconds = inf;
  floorSeconds = inf;
  for run = 1:runs
    loadSeconds = min(loadSeconds, best(@() repeat(@() loadkvf(name), calls), 1) / calls);
    floorSeconds = min(floorSeconds, best(@() repeat(@() host_floor(height, width), calls), 1) / calls);
  end
  wcSeconds = best(@() system(['wc -l < ' name ' > /dev/null']), runs);
  tic; fid = fopen(name, 'r'); fgetl(fid); fgetl(fid); fgetl(fid); scanned = fscanf(fid, '%d'); fclose(fid); fscanfSeconds = toc;
  tic; dlm = dlmread(name, '', 3, 0); dlmreadSeconds = toc;

  s = loadkvf(name);
  same = isequal(s.image, reshape(scanned, width, height)') && isequal(dlm(:), scanned(:));
  printf('  %-30s %9.2f ms\n', 'loadkvf (a call, best of 5)', loadSeconds * 1e3);
  printf('  %-30s %9.2f ms   loadkvf = %.2fx the floor\n', 'host floor (a call, best of 5)', floorSeconds * 1e3, loadSeconds / floorSeconds);
  printf('  %-30s %9.1f ms   loadkvf = %.2fx wc -l\n', 'wc -l (best of 5)', wcSeconds * 1e3, loadSeconds / wcSeconds);
  printf('  %-30s %9.1f ms   loadkvf is %.1fx faster\n', 'fscanf(fid, ''%d'')', fscanfSeconds * 1e3, fscanfSeconds / loadSeconds);
  printf('  %-30s %9.1f ms   loadkvf is %.1fx faster\n', 'dlmread', dlmreadSeconds * 1e3, dlmreadSeconds / loadSeconds);
  if same
    printf('  loadkvf, fscanf and dlmread read the same values\n');
  else
    error('loadkvfBenchmark:differ', 'loadkvf and fscanf read different values');
  end
end

function repeat(work, times)
  for k = 1:times
    work();
  end
end

function seconds = best(work, runs)
  seconds = inf;
  for run = 1:runs
    tic;
    work();
    seconds = min(seconds, toc);
  end
end
