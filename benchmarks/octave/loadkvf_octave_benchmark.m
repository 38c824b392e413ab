function loadkvf_octave_benchmark(side)
  % Times loadkvf in Octave beside the host's floor (host_floor: a MEX that
  % only builds the same struct and writes every element once), fscanf and
  % dlmread on the same file, and wc -l, all in this one process, and prints
  % the ratios. Checks that loadkvf reads what fscanf reads.
  %
  %   loadkvf_octave_benchmark(4096)     % a side-by-side file, values 0..65535
  if nargin < 1
    side = 4096;
  end
  name = [tempname() '.kvf'];
  cleanup = onCleanup(@() delete(name));
  values = mod(uint32(0:side * side - 1) * 7919, 65536);
  fid = fopen(name, 'w');
  fprintf(fid, 'P2\n# benchmark\n%d %d\n', side, side);
  fprintf(fid, '%d\n', values);
  fclose(fid);
  info = dir(name);
  printf('%d by %d values, LF, %.1f MB\n', side, side, info.bytes / 1e6);

  runs = 5;
  % loadkvf and the floor take turns, so that a change in the machine's
  % speed during the run reaches both.
  loadSeconds = inf;
  floorSeconds = inf;
  for run = 1:runs
    loadSeconds = min(loadSeconds, best(@() loadkvf(name), 1));
    floorSeconds = min(floorSeconds, best(@() host_floor(side, side), 1));
  end
  wcSeconds = best(@() system(['wc -l < ' name ' > /dev/null']), runs);
  tic; fid = fopen(name, 'r'); fgetl(fid); fgetl(fid); fgetl(fid); scanned = fscanf(fid, '%d'); fclose(fid); fscanfSeconds = toc;
  tic; dlm = dlmread(name, '', 3, 0); dlmreadSeconds = toc;

  s = loadkvf(name);
  same = isequal(s.image, reshape(scanned, side, side)') && isequal(dlm(:), scanned(:));
  printf('  %-30s %9.1f ms\n', 'loadkvf (best of 5)', loadSeconds * 1e3);
  printf('  %-30s %9.1f ms   loadkvf = %.2fx the floor\n', 'host floor (best of 5)', floorSeconds * 1e3, loadSeconds / floorSeconds);
  printf('  %-30s %9.1f ms   loadkvf = %.2fx wc -l\n', 'wc -l (best of 5)', wcSeconds * 1e3, loadSeconds / wcSeconds);
  printf('  %-30s %9.1f ms   loadkvf is %.1fx faster\n', 'fscanf(fid, ''%d'')', fscanfSeconds * 1e3, fscanfSeconds / loadSeconds);
  printf('  %-30s %9.1f ms   loadkvf is %.1fx faster\n', 'dlmread', dlmreadSeconds * 1e3, dlmreadSeconds / loadSeconds);
  if same
    printf('  loadkvf, fscanf and dlmread read the same values\n');
  else
    error('loadkvfBenchmark:differ', 'loadkvf and fscanf read different values');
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
