function kvf_show_example (fileName, previewName)
%KVF_SHOW_EXAMPLE Load a KVF file with loadkvf, print what it holds and write a preview.
%   KVF_SHOW_EXAMPLE(FILENAME, PREVIEWNAME) prints the sizes, comment lines and
%   value ranges of "image" and "raw" and writes both, each scaled to its own
%   range, side by side into the PNG file PREVIEWNAME.
%   KVF_SHOW_EXAMPLE(FILENAME) prints the same and writes no picture.
%   KVF_SHOW_EXAMPLE prints what the bundled example.kvf holds (the file beside
%   this one).
%
%   Runs in MATLAB and GNU Octave.
%
%   See also LOADKVF, WRITEKVF.
if nargin < 1
    fileName = fullfile (fileparts (mfilename ('fullpath')), 'example.kvf');
end
s = loadkvf (fileName);
fprintf ('loadkvf(''%s'')\n', fileName);
fprintf ('  comment: %d lines\n', numel (s.comment));
for i = 1:numel (s.comment)
    fprintf ('    "%s"\n', strtrim (s.comment{i}));
end
describe ('image', s.image);
describe ('raw', s.raw);
if nargin < 2
    return;
end

panels = {scaled(s.image), scaled(s.raw)};
height = max (size (panels{1}, 1), size (panels{2}, 1));
for i = 1:numel (panels)
    panels{i}(end + 1:height, :) = 0;   % pad the shorter panel below
end
preview = kron ([panels{1}, ones(height, 2), panels{2}], ones (4));   % 4 pixels a value
imwrite (preview, previewName);
fprintf ('  preview: %s (%d by %d pixels)\n', previewName, size (preview, 2), size (preview, 1));
end

function describe (name, values)
if isempty (values)
    fprintf ('  %s: empty\n', name);
else
    fprintf ('  %s: %d rows by %d columns, min %g, max %g\n', name, size (values, 1), ...
             size (values, 2), min (values(:)), max (values(:)));
end
end

function out = scaled (values)
if isempty (values)
    out = zeros (1, 1);
    return;
end
low = min (values(:));
span = max (values(:)) - low;
out = (values - low) / max (span, 1);
end
