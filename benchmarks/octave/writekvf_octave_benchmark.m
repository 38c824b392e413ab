function writekvf_octave_benchmark(width, height, runs)
  % Times the writekvf module beside the M-file writer it replaced
  % (tests/octave/writekvf_m_file.m), a bare fprintf(fid, '%d\n', A') and
  % loadkvf reading the result back, in this one process, taking turns, on a
  % height-by-width image of 0..65535; prints each one's median and the
  % module's ratio to it, and checks that both writers wrote the same bytes.
  %
  %   writekvf_octave_benchmark(4096)           % 4096 by 4096, 3 runs
  %   writekvf_octave_benchmark(640, 480, 21)
  % (with build/octave, tests/octave and matlab on the path: the README's
  % "Writing a KVF file" gives the command)
  if nargin < 1
    width = 4096;
  end
  if nargin < 2
    height = width;
  end
  if nargin < 3
    runs = 3;
  end
  image = reshape(mod((0:width * height - 1) * 7919, 65536), height, width);
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() confirm_recursive_rmdir(false, 'local') || rmdir(folder, 's'));
  moduleFile = fullfile(folder, 'module.kvf');
  mFile = fullfile(folder, 'm-file.kvf');
  plainFile = fullfile(folder, 'fprintf.kvf');
  times = zeros(runs, 4);
  for run = 1:runs
    tic; writekvf(moduleFile, image); times(run, 1) = toc;
    tic; writekvf_m_file(mFile, image); times(run, 2) = toc;
    tic; fid = fopen(plainFile, 'w'); fprintf(fid, '%d\n', image'); fclose(fid); times(run, 3) = toc;
    tic; s = loadkvf(moduleFile); times(run, 4) = toc;
  end
  if ~isequal(fileread(moduleFile), fileread(mFile)) || ~isequal(s.image, image)
    error('writekvfBenchmark:differ', 'the module and the M-file wrote different bytes');
  end
  medians = median(times, 1);
  listed = dir(moduleFile);
  printf('%d by %d values (0..65535), %.1f MB, %d runs in turns (median):\n', width, height, listed.bytes / 1e6, runs);
  printf('  %-34s %10.2f ms\n', 'writekvf (the module)', medians(1) * 1e3);
  names = {'writekvf as an M-file', 'fprintf(fid, ''%d\n'', A'')', 'loadkvf reading it back'};
  for k = 1:3
    printf('  %-34s %10.2f ms   the module %.2fx its time\n', names{k}, medians(k + 1) * 1e3, medians(1) / medians(k + 1));
  end
  printf('  the module is %.1fx faster than the M-file\n', medians(2) / medians(1));
end
