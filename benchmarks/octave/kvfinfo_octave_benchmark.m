function kvfinfo_octave_benchmark(width, height)
  % Times kvfinfo beside loadkvf on one file of width by height values
  % (0..65535, LF) followed by a small second block, in this one process,
  % taking turns, and prints kvfinfo's time as a ratio to loadkvf's and to
  % wc -l (kvfinfo passes over the first block's lines counting their LFs,
  % to find the second block). Checks that kvfinfo gives the sizes loadkvf
  % reads.
  %
  %   kvfinfo_octave_benchmark(4096)       % 4096 by 4096 values
  if nargin < 1
    width = 4096;
  end
  if nargin < 2
    height = width;
  end
  name = [tempname() '.kvf'];
  cleanup = onCleanup(@() delete(name));
  values = mod((0:width * height - 1) * 7919, 65536);
  fid = fopen(name, 'w');
  fprintf(fid, 'P2\n# benchmark\n%d %d\n', width, height);
  fprintf(fid, '%d\n', values);
  fprintf(fid, 'P2\n3 2\n1\n2\n3\n4\n5\n6\n');
  fclose(fid);
  listed = dir(name);
  printf('%d by %d values and a 3-by-2 second block, LF, %.1f MB\n', width, height, listed.bytes / 1e6);

  runs = 5;
  infoSeconds = inf;
  loadSeconds = inf;
  for run = 1:runs
    tic; info = kvfinfo(name); infoSeconds = min(infoSeconds, toc);
    tic; s = loadkvf(name); loadSeconds = min(loadSeconds, toc);
  end
  wcSeconds = inf;
  for run = 1:runs
    tic; system(['wc -l < ' name ' > /dev/null']); wcSeconds = min(wcSeconds, toc);
  end
  if ~isequal([info.Height info.Width], size(s.image)) || ~isequal([info.RawHeight info.RawWidth], size(s.raw))
    error('kvfinfoBenchmark:differ', 'kvfinfo and loadkvf give different sizes');
  end
  printf('  %-28s %9.2f ms\n', 'loadkvf (best of 5)', loadSeconds * 1e3);
  printf('  %-28s %9.2f ms   kvfinfo = %.3fx loadkvf\n', 'kvfinfo (best of 5)', infoSeconds * 1e3, infoSeconds / loadSeconds);
  printf('  %-28s %9.2f ms   kvfinfo = %.2fx wc -l\n', 'wc -l (best of 5)', wcSeconds * 1e3, infoSeconds / wcSeconds);
  printf('  kvfinfo and loadkvf give the same sizes: %d by %d, second block %d by %d\n', ...
         info.Height, info.Width, info.RawHeight, info.RawWidth);
end
