function show_example (fileName, previewName)
%SHOW_EXAMPLE Load a KVF file with loadkvf, print what it holds and write a preview.
%   SHOW_EXAMPLE(FILENAME, PREVIEWNAME) prints the sizes, comment lines and
%   value ranges of "image" and "raw" and writes both, each scaled to its own
%   range, side by side into the PNG file PREVIEWNAME.
s = loadkvf (fileName);
printf ('loadkvf(''%s'')\n', fileName);
printf ('  comment: %d lines\n', numel (s.comment));
for i = 1:numel (s.comment)
    printf ('    "%s"\n', strtrim (s.comment{i}));
end
describe ('image', s.image);
describe ('raw', s.raw);

panels = {scaled(s.image), scaled(s.raw)};
height = max (cellfun (@rows, panels));
for i = 1:numel (panels)
    panels{i}(end + 1:height, :) = 0;   % pad the shorter panel below
end
preview = kron ([panels{1}, ones(height, 2), panels{2}], ones (4));   % 4 pixels a value
imwrite (preview, previewName);
printf ('  preview: %s (%d by %d pixels)\n', previewName, columns (preview), rows (preview));
end

function describe (name, values)
if isempty (values)
    printf ('  %s: empty\n', name);
else
    printf ('  %s: %d rows by %d columns, min %g, max %g\n', name, rows (values), ...
            columns (values), min (values(:)), max (values(:)));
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
