function [image, raw, comment] = injector_file (name)
  % The file of the allocation sweep: three comments, a 1500-by-2000 image
  % (16 MiB of value lines, read on several threads) and a 1000-by-1500
  % second block. With a name, writes it; always returns what it holds.
  image = mod ((0:1499)' * 7 + (0:1999) * 13, 4096);
  raw = mod ((0:999)' * 11 + (0:1499) * 3, 4093);
  comment = {" first comment\n"; " second comment\n"; " third comment\n"};
  if (nargin > 0)
    writekvf (name, image, cellfun (@(c) c(1:end-1), comment, "UniformOutput", false), raw);
  end
end
