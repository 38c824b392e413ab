function loadkvf_octave_benchmark(width, height, calls)
  % Times loadkvf in Octave beside the host's I/O floor (host_floor with the
  % file's name: the file's bytes read, nothing parsed, then the strict
  % floor) and its strict floor (host_floor with the file's size: a MEX that
  % only builds the same struct, its matrix uninitialised, and writes every
  % element once on as many threads as loadkvf takes for the file), all in
  % this one process, and prints each case as a ratio against those floors:
  % the file with LF line ends and the same values with CRLF. Beside them the zero-fill floor (Octave's
  % zero-filled matrix written on one thread, what the host's own call
  % costs), and for the LF file fscanf, dlmread and wc -l. Checks that
  % loadkvf reads what fscanf reads. Small files are read many times in a
  % loop, as a folder of frames is; the figures are per call.
  %
  %   loadkvf_octave_benchmark(4096)          % 4096 by 4096 values, 0..65535
  %   loadkvf_octave_benchmark(640, 480)      % a frame of 640 columns, 480 rows
  %   loadkvf_octave_benchmark(16, 16, 2000)  % 2000 calls a round
  if nargin < 1
    width = 4096;
  end
  if nargin < 2
    height = width;
  end
  if nargin < 3
    calls = max(1, round(2e7 / (width * height)));
  end
  values = mod((0:width * height - 1) * 7919, 65536);  % in doubles: uint32 products saturate
  lf = [tempname() '.kvf'];
  crlf = [tempname() '.kvf'];
  cleanup = onCleanup(@() delete(lf, crlf));
  write_file(lf, width, height, values, "\n");
  write_file(crlf, width, height, values, "\r\n");
  printf('%d by %d values, %d calls a round, best of 5 rounds, each case and its floors taking turns\n', ...
         width, height, calls);
  expected = reshape(values, width, height)';
  for name = {lf, crlf}
    file = name{1};
    if ~isequal(loadkvf(file).image, expected)
      error('loadkvfBenchmark:differ', 'loadkvf did not read %s as written', file);
    end
  end
  lfSeconds = time_against_floors(lf, width, height, calls, 'LF');
  time_against_floors(crlf, width, height, calls, 'CRLF');

  runs = 5;
  wcSeconds = best(@() system(['wc -l < ' lf ' > /dev/null']), runs);
  tic; fid = fopen(lf, 'r'); fgetl(fid); fgetl(fid); fgetl(fid); scanned = fscanf(fid, '%d'); fclose(fid); fscanfSeconds = toc;
  tic; dlm = dlmread(lf, '', 3, 0); dlmreadSeconds = toc;
  same = isequal(expected, reshape(scanned, width, height)') && isequal(dlm(:), scanned(:));
  printf('  %-34s %9.3f ms   loadkvf (LF) = %.2fx wc -l\n', 'wc -l (LF, best of 5)', wcSeconds * 1e3, lfSeconds / wcSeconds);
  printf('  %-34s %9.1f ms   loadkvf is %.1fx faster\n', 'fscanf(fid, ''%d'') (LF)', fscanfSeconds * 1e3, fscanfSeconds / lfSeconds);
  printf('  %-34s %9.1f ms   loadkvf is %.1fx faster\n', 'dlmread (LF)', dlmreadSeconds * 1e3, dlmreadSeconds / lfSeconds);
  if same
    printf('  loadkvf, fscanf and dlmread read the same values\n');
  else
    error('loadkvfBenchmark:differ', 'loadkvf and fscanf read different values');
  end
end

function write_file(name, width, height, values, lineEnd)
  fid = fopen(name, 'w');
  fprintf(fid, ['P2' lineEnd '# benchmark' lineEnd '%d %d' lineEnd], width, height);
  fprintf(fid, ['%d' lineEnd], values);
  fclose(fid);
end

% loadkvf, the I/O floor, the strict floor and the zero-fill floor take
% turns, so that a change in the machine's speed during the run reaches all
% four; the best round of each is printed, a call's time. Each is called
% straight in its own loop (a call through a function handle costs several
% microseconds), and each result is dropped before the next call.
function loadSeconds = time_against_floors(name, width, height, calls, label)
  info = dir(name);
  bytes = info.bytes;
  runs = 5;
  loadSeconds = inf;
  ioSeconds = inf;
  strictSeconds = inf;
  zeroSeconds = inf;
  for run = 1:runs
    tic;
    for k = 1:calls
      s = loadkvf(name);
    end
    loadSeconds = min(loadSeconds, toc / calls);
    s = [];
    tic;
    for k = 1:calls
      s = host_floor(height, width, name);
    end
    ioSeconds = min(ioSeconds, toc / calls);
    s = [];
    tic;
    for k = 1:calls
      s = host_floor(height, width, bytes);
    end
    strictSeconds = min(strictSeconds, toc / calls);
    s = [];
    tic;
    for k = 1:calls
      s = host_floor(height, width);
    end
    zeroSeconds = min(zeroSeconds, toc / calls);
    s = [];
  end
  printf('  %s, %.1f MB (%d bytes)\n', label, bytes / 1e6, bytes);
  printf('    %-32s %9.3f ms   loadkvf = %.2fx the I/O floor, %.2fx the strict floor\n', 'loadkvf (a call)', ...
         loadSeconds * 1e3, loadSeconds / ioSeconds, loadSeconds / strictSeconds);
  printf('    %-32s %9.3f ms\n', 'I/O floor (a call)', ioSeconds * 1e3);
  printf('    %-32s %9.3f ms\n', 'strict floor (a call)', strictSeconds * 1e3);
  printf('    %-32s %9.3f ms   loadkvf = %.2fx the zero-fill floor\n', 'zero-fill floor (a call)', ...
         zeroSeconds * 1e3, loadSeconds / zeroSeconds);
end

function seconds = timed(work)
  tic;
  work();
  seconds = toc;
end

function seconds = best(work, runs)
  seconds = inf;
  for run = 1:runs
    seconds = min(seconds, timed(work));
  end
end
