function kvfinfo_octave_benchmark(width, height, calls)
  % Times kvfinfo beside two baselines in this one process, taking turns,
  % CALLS calls of each a round, and prints kvfinfo's time a call as a ratio
  % to each (best of 5 rounds), and beside kvfinfo's host floor
  % (host_floor('kvfinfo', name): the struct kvfinfo returns, made as it
  % makes it, nothing read; needs build/octave-benchmark on the path):
  %   - loadkvf's header step: loadkvf of a file with the same magic and
  %     comment line and the size line "0 0" (no values): the file found,
  %     opened, its header read, closed, and the result struct made;
  %   - loadkvf of the same file: W by H values (0..65535, LF) followed by
  %     a small second block;
  %   - the file's read alone (host_floor(0, 0, name): stat, open, fstat,
  %     read in blocks of at most 1 MiB, close, and a struct with a 0-by-0
  %     image), which kvfinfo cannot go under while it counts every line.
  % kvfinfo passes over the first block's lines counting their LFs, to find
  % the second block, so on a large file it costs about the reading of its
  % bytes (wc -l is timed too, through system, once a round). Checks that
  % kvfinfo gives the sizes loadkvf reads.
  %
  %   kvfinfo_octave_benchmark(4096)          % 4096 by 4096 values, 5 calls a round
  %   kvfinfo_octave_benchmark(640, 480, 200)
  %   kvfinfo_octave_benchmark(16, 16, 2000)
  if nargin < 1
    width = 4096;
  end
  if nargin < 2
    height = width;
  end
  if nargin < 3
    calls = 5;
  end
  name = [tempname() '.kvf'];
  headerName = [tempname() '.kvf'];
  cleanup = onCleanup(@() delete(name, headerName));
  values = mod((0:width * height - 1) * 7919, 65536);
  fid = fopen(name, 'w');
  fprintf(fid, 'P2\n# benchmark\n%d %d\n', width, height);
  fprintf(fid, '%d\n', values);
  fprintf(fid, 'P2\n3 2\n1\n2\n3\n4\n5\n6\n');
  fclose(fid);
  fid = fopen(headerName, 'w');
  fprintf(fid, 'P2\n# benchmark\n0 0\n');
  fclose(fid);
  listed = dir(name);
  printf('%d by %d values and a 3-by-2 second block, LF, %.1f MB; %d calls a round\n', width, height, ...
         listed.bytes / 1e6, calls);

  info = kvfinfo(name);
  s = loadkvf(name);
  if ~isequal([info.Height info.Width], size(s.image)) || ~isequal([info.RawHeight info.RawWidth], size(s.raw))
    error('kvfinfoBenchmark:differ', 'kvfinfo and loadkvf give different sizes');
  end
  s = [];

  rounds = 5;
  infoSeconds = inf;
  headerSeconds = inf;
  loadSeconds = inf;
  wcSeconds = inf;
  floorSeconds = inf;
  readSeconds = inf;
  for round = 1:rounds
    tic;
    for k = 1:calls
      info = kvfinfo(name);
    end
    infoSeconds = min(infoSeconds, toc / calls);
    info = [];
    tic;
    for k = 1:calls
      s = loadkvf(headerName);
    end
    headerSeconds = min(headerSeconds, toc / calls);
    s = [];
    tic;
    for k = 1:calls
      s = loadkvf(name);
    end
    loadSeconds = min(loadSeconds, toc / calls);
    s = [];
    tic;
    for k = 1:calls
      info = host_floor('kvfinfo', name);
    end
    floorSeconds = min(floorSeconds, toc / calls);
    info = [];
    tic;
    for k = 1:calls
      s = host_floor(0, 0, name);
    end
    readSeconds = min(readSeconds, toc / calls);
    s = [];
    tic;
    system(['wc -l < ' name ' > /dev/null']);
    wcSeconds = min(wcSeconds, toc);
  end
  printf('  %-40s %10.2f us\n', 'loadkvf''s header step (best of 5)', headerSeconds * 1e6);
  printf('  %-40s %10.2f us\n', 'loadkvf (best of 5)', loadSeconds * 1e6);
  printf('  %-40s %10.2f us   kvfinfo = %.3fx the header step, %.3fx loadkvf\n', 'kvfinfo (best of 5)', ...
         infoSeconds * 1e6, infoSeconds / headerSeconds, infoSeconds / loadSeconds);
  printf('  %-40s %10.2f us   kvfinfo = %.3fx the read alone\n', 'the file''s read alone (best of 5)', ...
         readSeconds * 1e6, infoSeconds / readSeconds);
  printf('  %-40s %10.2f us   kvfinfo''s own work beyond it: %.2f us\n', 'kvfinfo''s host floor (best of 5)', ...
         floorSeconds * 1e6, (infoSeconds - floorSeconds) * 1e6);
  printf('  %-40s %10.2f us   kvfinfo = %.2fx wc -l\n', 'wc -l through system (best of 5)', wcSeconds * 1e6, ...
         infoSeconds / wcSeconds);
end
