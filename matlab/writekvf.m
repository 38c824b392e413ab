function writekvf (fileName, image, comment, raw)
%WRITEKVF Write a KVF image file that loadkvf reads back.
%   WRITEKVF(FILENAME, IMAGE, COMMENT, RAW) writes the KVF file FILENAME:
%   the line P2, each comment as '#' and its text, the size line W H of
%   IMAGE (W columns, H rows), the values of IMAGE row after row, one a
%   line, and, when RAW is given, a second block: P2, the size line of RAW
%   and its values. COMMENT and RAW are optional. LOADKVF(FILENAME) then
%   returns IMAGE as s.image, RAW as s.raw (empty without RAW) and the
%   comments as s.comment, each with a newline at its end.
%
%     IMAGE    a real 2-D numeric or logical matrix of integers from
%              -2147483648 to 2147483647, with at least one value
%     COMMENT  a cell array of char row vectors, one comment a line, or a
%              char row vector for one comment; a comment may end in a
%              newline (it is not doubled) but holds no other newline, no
%              carriage return at its end and no zero character, and
%              '#', its text and the newline fit in the 1023 characters
%              (UTF-8 bytes) a line of the format holds
%     RAW      a matrix like IMAGE; it may be empty (a block of no values)
%
%   LOADKVF reads a file that has no comment lines as if it were empty, so
%   without comments (COMMENT omitted or {}) WRITEKVF writes one empty
%   comment line, which reads back as one comment holding a newline.
%
%   LOADKVF holds values as single-precision numbers: an integer above
%   2^24 (16777216) in magnitude reads back as the nearest single, which
%   can differ in its lowest bits (16777217 reads back as 16777216).
%
%   The file is written to a temporary file in the same folder, which is
%   then renamed to FILENAME; on an error nothing is left behind and an
%   existing FILENAME is unchanged. Lines end in LF; text is written as
%   UTF-8.
%
%   Errors (identifier: when)
%     Ombrix:writekvf:invalidNumInputs   fewer than 2 inputs
%     Ombrix:writekvf:invalidFileName    FILENAME is not a non-empty char row
%                                        vector (or string scalar)
%     Ombrix:writekvf:invalidValues      IMAGE or RAW is not a real 2-D numeric
%                                        or logical matrix
%     Ombrix:writekvf:tooManyValues      more than 2147483647 values in a block
%     Ombrix:writekvf:emptyImage         IMAGE has no values
%     Ombrix:writekvf:notIntegers        a value is not an integer (or NaN, Inf)
%     Ombrix:writekvf:outOfRange         a value is outside the 32-bit range
%     Ombrix:writekvf:invalidComment     COMMENT is not text as described above
%     Ombrix:writekvf:commentLineBreak   a comment holds a newline before its
%                                        end, or ends in a carriage return
%     Ombrix:writekvf:commentZeroChar    a comment holds a zero character
%     Ombrix:writekvf:commentTooLong     a comment line would exceed 1023
%                                        characters
%     Ombrix:writekvf:cannotWrite        the file cannot be written
%
%   Example
%     writekvf('ramp.kvf', reshape(0:11, 4, 3)', {' a 3-by-4 ramp'});
%     s = loadkvf('ramp.kvf')
%
%   See also LOADKVF.

if nargin < 2
    error ('Ombrix:writekvf:invalidNumInputs', ...
           'writekvf needs at least fileName and image.');
end
fileName = checkedFileName (fileName);
image = checkedValues (image, 'image');
if isempty (image)
    error ('Ombrix:writekvf:emptyImage', ...
           'image has no values: loadkvf reads such a file as empty.');
end
if nargin < 3
    comment = {};
end
commentText = commentLines (comment);
hasRaw = nargin >= 4;
if hasRaw
    raw = checkedValues (raw, 'raw');
end

temporary = temporaryNameBeside (fileName);
[fid, message] = fopen (temporary, 'w', 'n', 'UTF-8');
if fid < 0
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: %s', fileName, message);
end
cleanup = onCleanup (@() discardTemporary (fid, temporary));

fprintf (fid, 'P2\n');
fprintf (fid, '%s', commentText);
writeBlock (fid, image);
if hasRaw
    fprintf (fid, 'P2\n');
    writeBlock (fid, raw);
end
if fclose (fid) ~= 0
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s', fileName);
end
moveOnto (temporary, fileName);
end

function fileName = checkedFileName (fileName)
if isa (fileName, 'string') && isscalar (fileName)
    fileName = char (fileName);
end
if ~ischar (fileName) || isempty (fileName) || ~isrow (fileName)
    error ('Ombrix:writekvf:invalidFileName', ...
           'fileName must be a non-empty char row vector.');
end
if isFolder (fileName)
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: it is a folder', fileName);
end
end

function values = checkedValues (values, name)
% Returns the values as a full double matrix, or raises the error that says
% why loadkvf would not read them back.
if ~(isnumeric (values) || islogical (values)) || ~isreal (values) || ndims (values) ~= 2
    error ('Ombrix:writekvf:invalidValues', ...
           '%s must be a real 2-D numeric or logical matrix.', name);
end
if numel (values) > 2147483647
    error ('Ombrix:writekvf:tooManyValues', ...
           '%s has more than 2147483647 values, more than a KVF block holds.', name);
end
values = double (full (values));
if ~all (isfinite (values(:))) || any (values(:) ~= fix (values(:)))
    error ('Ombrix:writekvf:notIntegers', '%s must hold integers only.', name);
end
if any (values(:) < -2147483648) || any (values(:) > 2147483647)
    error ('Ombrix:writekvf:outOfRange', ...
           '%s holds a value outside -2147483648 to 2147483647.', name);
end
end

function text = commentLines (comment)
% The comment lines as written: '#', the text and one newline each. No
% comment gives one empty comment line (see the help text).
if isa (comment, 'string')
    comment = cellstr (comment);
end
if ischar (comment) && (isempty (comment) || isrow (comment))
    comment = {comment};
end
if ~iscell (comment)
    error ('Ombrix:writekvf:invalidComment', ...
           'comment must be a cell array of char row vectors, or a char row vector.');
end
if isempty (comment)
    comment = {''};
end
lines = cell (1, numel (comment));
for k = 1:numel (comment)
    lines{k} = commentLine (comment{k}, k);
end
text = [lines{:}];
end

function line = commentLine (text, k)
newlineChar = char (10);
if ~ischar (text) || ~(isempty (text) || isrow (text))
    error ('Ombrix:writekvf:invalidComment', 'comment %d is not a char row vector.', k);
end
if isempty (text)
    text = '';
end
if ~isempty (text) && text(end) == newlineChar
    text = text(1:end - 1);
end
if any (text == newlineChar)
    error ('Ombrix:writekvf:commentLineBreak', ...
           'comment %d holds a newline before its end: it would read back as several lines.', k);
end
if ~isempty (text) && text(end) == char (13)
    error ('Ombrix:writekvf:commentLineBreak', ...
           'comment %d ends in a carriage return, which loadkvf takes as part of the line end.', k);
end
if any (text == 0)
    error ('Ombrix:writekvf:commentZeroChar', ...
           'comment %d holds a zero character, where loadkvf ends the line''s text.', k);
end
if 1 + bytesInFile (text) + 1 > 1023
    error ('Ombrix:writekvf:commentTooLong', ...
           'comment %d is longer than a line holds: ''#'', its text and the newline must fit in 1023 characters.', k);
end
line = ['#' text newlineChar];
end

function count = bytesInFile (text)
% Octave's char arrays hold the UTF-8 bytes themselves; MATLAB's hold
% UTF-16 code units, which the file receives as UTF-8.
if exist ('OCTAVE_VERSION', 'builtin')
    count = numel (text);
else
    count = numel (unicode2native (text, 'UTF-8'));
end
end

function writeBlock (fid, values)
fprintf (fid, '%d %d\n', size (values, 2), size (values, 1));
% One call for all values; the transpose puts them row after row. Adding
% zero turns a negative zero into 0.
fprintf (fid, '%d\n', values.' + 0);
end

function name = temporaryNameBeside (fileName)
% A name in the target's folder, so that the rename stays on one file system.
folder = fileparts (absoluteName (fileName));
name = [tempname(folder) '.kvf-part'];
end

% isfolder and isfile came with MATLAB R2017b; these do the same with what
% R2015a has. exist looks a relative name up on the search path too (a
% partial path such as 'images' can name a folder elsewhere), so it is
% given the absolute name, which names one place.
function answer = isFolder (name)
answer = exist (absoluteName (name), 'dir') == 7;
end

function answer = isFile (name)
answer = exist (absoluteName (name), 'file') == 2;
end

function name = absoluteName (name)
% The name as it is when it is absolute (or starts from the home folder:
% '~/...'), else the name in the current folder.
isAbsolute = ~isempty (regexp (name, '^([/\\~]|[A-Za-z]:)', 'once'));
if ~isAbsolute
    name = fullfile (pwd, name);
end
end

function moveOnto (temporary, fileName)
if exist ('OCTAVE_VERSION', 'builtin')
    [status, message] = rename (temporary, fileName);
    moved = status == 0;
else
    [moved, message] = movefile (temporary, fileName);
end
if ~moved
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: %s', fileName, message);
end
end

function discardTemporary (fid, temporary)
% Runs when writekvf returns or fails: after a failure the temporary file is
% closed and removed; after success it has been renamed already.
if any (fopen ('all') == fid)
    fclose (fid);
end
if isFile (temporary)
    delete (temporary);
end
end
