function kvf_make_example (fileName)
%KVF_MAKE_EXAMPLE Write the bundled example KVF file.
%   KVF_MAKE_EXAMPLE(FILENAME) writes a 64-by-48 image (rings around an
%   off-centre point, values 0 to 255) with three comment lines, followed by
%   a 32-by-24 raw block (a 12-bit ramp with a fixed pattern), to FILENAME,
%   with WRITEKVF (in the matlab folder of the sources). The file in this folder,
%   example.kvf, was made by KVF_MAKE_EXAMPLE('example.kvf').
%
%   See also WRITEKVF, KVF_SHOW_EXAMPLE.
width = 64;
height = 48;
[column, row] = meshgrid (0:width - 1, 0:height - 1);
radius = hypot (column - 40, row - 20);
image = round (127.5 + 127.5 * cos (radius / 3));

rawWidth = 32;
rawHeight = 24;
[rawColumn, rawRow] = meshgrid (0:rawWidth - 1, 0:rawHeight - 1);
raw = mod (rawColumn * 128 + rawRow * 7 + mod (rawColumn .* rawRow, 5) * 31, 4096);

comment = {' example image for loadkvf: rings, 0 to 255', ...
           ' made by examples/kvf_make_example.m', ...
           ' second block: 12-bit raw values'};
writekvf (fileName, image, comment, raw);
end
