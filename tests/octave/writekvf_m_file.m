% writekvf as an M-file, before its writing moved into the writekvf module: the
% baseline whose bytes and errors the module is compared with
% (writekvf_compared_tests.m). Only its name and its %! tests are changed.
function writekvf_m_file (fileName, image, comment, raw)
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
%              '#', its text and the newline fit in the 1023 bytes a line
%              of the format holds (counted in the encoding written, below)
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
%   then renamed to FILENAME, so the folder must be writable. Every write
%   is checked (a full disk, a failing device): on an error the message
%   says what failed, the temporary file is removed and an existing
%   FILENAME is left exactly as it was. Lines end in LF.
%
%   Comments are written in the encoding in which LOADKVF gives them back.
%   In Octave, whose char arrays hold UTF-8, they are written as the bytes
%   they hold. In MATLAB, whose char arrays hold Unicode (UTF-16), they are
%   written in the user default encoding (the encoding of
%   unicode2native(TEXT)), which is the local code page in which
%   MATLAB's mxCreateString may take LOADKVF's text: UTF-8 where the
%   locale is UTF-8 (as on most Linux and macOS systems), windows-1252 on
%   many Windows systems. A comment with a character that encoding lacks
%   raises Ombrix:writekvf:commentEncoding.
%
%   An existing FILENAME that you may not write (such as a file of mode
%   444) is not replaced: WRITEKVF raises Ombrix:writekvf:readOnlyFile, as
%   SAVE and IMWRITE refuse it. A file that is replaced keeps its
%   permissions (in Octave its read and write permissions; in MATLAB on
%   Linux and macOS all nine, through FILEATTRIB; a new file gets those of
%   the umask). When FILENAME is a symbolic link, the file it names (link
%   after link) is written and the link stays as it is (MATLAB reads links
%   through Java: started with -nojvm it replaces the link itself).
%
%   Errors (identifier: when)
%     Ombrix:writekvf:invalidNumInputs   fewer than 2 inputs
%     Ombrix:writekvf:invalidFileName    FILENAME is not a non-empty char row
%                                        vector (or string scalar); FILENAME
%                                        comes first, unlike in IMWRITE
%     Ombrix:writekvf:invalidValues      IMAGE or RAW is not a real 2-D numeric
%                                        or logical matrix (KVF holds one
%                                        channel: no RGB image)
%     Ombrix:writekvf:tooManyValues      more than 2147483647 values in a block
%     Ombrix:writekvf:emptyImage         IMAGE has no values
%     Ombrix:writekvf:notIntegers        a value is not an integer (or NaN, Inf):
%                                        ROUND them, or scale them (IM2UINT8)
%     Ombrix:writekvf:outOfRange         a value is outside the 32-bit range
%     Ombrix:writekvf:invalidComment     COMMENT is not text as described above
%     Ombrix:writekvf:commentLineBreak   a comment holds a newline before its
%                                        end, or ends in a carriage return
%     Ombrix:writekvf:commentZeroChar    a comment holds a zero character
%     Ombrix:writekvf:commentTooLong     a comment line would exceed 1023
%                                        bytes
%     Ombrix:writekvf:commentEncoding    a comment holds a character that
%                                        MATLAB's user default encoding
%                                        lacks (MATLAB only)
%     Ombrix:writekvf:readOnlyFile       FILENAME exists and may not be written
%     Ombrix:writekvf:cannotWrite        the file cannot be written (a missing
%                                        or read-only folder, a full disk, a
%                                        failed write or rename); the
%                                        message says what failed
%
%   Example
%     writekvf('ramp.kvf', reshape(0:11, 4, 3)', {' a 3-by-4 ramp'});
%     s = loadkvf('ramp.kvf')
%
%   See also LOADKVF, KVFINFO, KVFFORMAT.

if nargin < 2
    error ('Ombrix:writekvf:invalidNumInputs', ...
           'writekvf needs at least fileName and image.');
end
fileName = checkedFileName (fileName, image);
image = checkedValues (image, 'image');
if isempty (image)
    error ('Ombrix:writekvf:emptyImage', ...
           'image has no values: loadkvf reads such a file as empty.');
end
if nargin < 3
    comment = {};
end
commentBytes = commentLines (comment);
hasRaw = nargin >= 4;
if hasRaw
    raw = checkedValues (raw, 'raw');
end

target = linkTarget (fileName);
if isFolder (target)
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: it is a folder', fileName);
end
refuseReadOnly (target, fileName);
temporary = temporaryNameBeside (target);
fid = openTemporary (temporary, target, fileName);
cleanup = onCleanup (@() discardTemporary (fid, temporary));

% Every write is checked: a full disk shows as a short count or an error
% of the stream, and a file whose last bytes never reached the disk shows
% only in its size, which is checked once it is closed.
bytes = writeText (fid, fileName, 3, 'P2\n');
bytes = bytes + writeBytes (fid, fileName, commentBytes);
bytes = bytes + writeBlock (fid, fileName, image);
if hasRaw
    bytes = bytes + writeText (fid, fileName, 3, 'P2\n');
    bytes = bytes + writeBlock (fid, fileName, raw);
end
closeChecked (fid, fileName, temporary, bytes);
moveOnto (temporary, fileName, target);
end

function fileName = checkedFileName (fileName, image)
if isa (fileName, 'string') && isscalar (fileName)
    fileName = char (fileName);
end
if (isnumeric (fileName) || islogical (fileName)) && (ischar (image) || isa (image, 'string'))
    error ('Ombrix:writekvf:invalidFileName', ...
           'the file name comes first: writekvf(fileName, image, ...), not imwrite''s order (image, fileName).');
end
if ~ischar (fileName) || isempty (fileName) || ~isrow (fileName)
    error ('Ombrix:writekvf:invalidFileName', ...
           'fileName must be a non-empty char row vector.');
end
end

function values = checkedValues (values, name)
% Returns the values as a full double matrix, or raises the error that says
% why loadkvf would not read them back.
if (isnumeric (values) || islogical (values)) && ndims (values) == 3 && size (values, 3) == 3
    error ('Ombrix:writekvf:invalidValues', ...
           ['%s has 3 planes, as an RGB image has: a KVF file holds one channel. ' ...
            'Write one plane (%s(:, :, 1)) or a gray image (rgb2gray).'], name, name);
end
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
    error ('Ombrix:writekvf:notIntegers', ...
           ['%s must hold integers only (no fractions, NaN or Inf): round them (round) ' ...
            'or scale them to integers (im2uint8 makes 0 to 255 of an image of 0 to 1).'], name);
end
if any (values(:) < -2147483648) || any (values(:) > 2147483647)
    error ('Ombrix:writekvf:outOfRange', ...
           '%s holds a value outside -2147483648 to 2147483647.', name);
end
end

function bytes = commentLines (comment)
% The bytes of the comment lines as written: '#', the text and one newline
% each. No comment gives one empty comment line (see the help text).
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
bytes = [lines{:}];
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
line = encodedText (['#' text newlineChar], k);
if numel (line) > 1023
    error ('Ombrix:writekvf:commentTooLong', ...
           'comment %d is longer than a line holds: ''#'', its text and the newline must fit in 1023 bytes.', k);
end
end

function bytes = encodedText (text, k)
% The bytes the file holds for a comment line (see the help text). Octave's
% char arrays hold the bytes themselves; MATLAB's hold Unicode, which goes
% out in the user default encoding, the one its mxCreateString may take
% loadkvf's text in, so that the comment reads back as it was given.
if exist ('OCTAVE_VERSION', 'builtin')
    bytes = uint8 (text);
    return
end
bytes = unicode2native (text);
if ~isequal (native2unicode (bytes), text)
    error ('Ombrix:writekvf:commentEncoding', ...
           ['comment %d holds a character that the user default encoding lacks, ' ...
            'so loadkvf could not give it back in this MATLAB.'], k);
end
end

function bytes = writeBlock (fid, fileName, values)
bytes = writeText (fid, fileName, numel (sprintf ('%d %d\n', size (values, 2), size (values, 1))), ...
                   '%d %d\n', size (values, 2), size (values, 1));
if isempty (values)
    return   % fprintf would print the template once, an empty line
end
% One call for all values; the transpose puts them row after row. Adding
% zero turns a negative zero into 0.
bytes = bytes + writeText (fid, fileName, valueBytes (values), '%d\n', values.' + 0);
end

function count = valueBytes (values)
% The bytes of the values as '%d\n' writes them: digits, a minus sign for
% a negative value and a newline each (values are integers of 32 bits).
magnitude = abs (values(:));
count = 2 * numel (values) + sum (values(:) < 0);
for power = 1:9
    % Each value of at least 10^power has one digit more; the others need
    % not be looked at again.
    magnitude = magnitude(magnitude >= 10 ^ power);
    if isempty (magnitude)
        break
    end
    count = count + numel (magnitude);
end
end

function count = writeText (fid, fileName, expected, format, varargin)
% fprintf, checked.
clearSystemError ();
count = fprintf (fid, format, varargin{:});
checkWrite (fid, fileName, count, expected);
end

function count = writeBytes (fid, fileName, bytes)
% fwrite of bytes as they are, checked.
clearSystemError ();
count = fwrite (fid, bytes, 'uint8');
checkWrite (fid, fileName, count, numel (bytes));
end

function checkWrite (fid, fileName, count, expected)
% A count short of the bytes expected, or an error left on the stream, is
% a failed write.
[streamMessage, streamError] = ferror (fid);
if count ~= expected || streamError ~= 0
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: writing it failed (%s)', ...
           fileName, failureReason (streamMessage));
end
end

function closeChecked (fid, fileName, temporary, bytes)
% The stream keeps the last bytes until it is closed, and a host may not
% say when they do not reach the disk (Octave's fclose returns 0 then), so
% the closed file's size is compared with what was written. MATLAB has no
% fflush: its fclose writes the last bytes and returns -1 when it fails.
clearSystemError ();
[streamMessage, streamError] = ferror (fid);
flushed = streamError == 0;
if exist ('OCTAVE_VERSION', 'builtin')
    flushed = flushed && fflush (fid) == 0;
end
closed = fclose (fid) == 0;
reason = failureReason (streamMessage);   % before any other call can change it
if ~flushed || ~closed
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: writing it failed (%s)', ...
           fileName, reason);
end
listing = dir (temporary);
if numel (listing) ~= 1 || listing(1).bytes ~= bytes
    error ('Ombrix:writekvf:cannotWrite', ...
           'cannot write %s: writing it failed (%s; the file holds %d of the %d bytes written)', ...
           fileName, reason, sum ([listing.bytes]), bytes);
end
end

function clearSystemError ()
if exist ('OCTAVE_VERSION', 'builtin')
    errno (0);
end
end

function reason = failureReason (streamMessage)
% What the system said about the failed write, where the host tells it:
% Octave keeps the system's error number, MATLAB's ferror gives the text.
reason = '';
if exist ('OCTAVE_VERSION', 'builtin')
    reason = systemErrorText (errno ());
end
if isempty (reason)
    reason = streamMessage;
end
if isempty (reason)
    reason = 'the system gave no reason';
end
end

function text = systemErrorText (number)
% The usual texts of the errors a write can end in (Octave has no strerror;
% only Octave keeps the system's error number).
text = '';
if number == 0
    return
end
names = {'ENOSPC', 'No space left on device'
         'EDQUOT', 'Disk quota exceeded'
         'EFBIG',  'File too large'
         'EIO',    'Input/output error'
         'EROFS',  'Read-only file system'
         'EACCES', 'Permission denied'};
text = sprintf ('system error %d', number);
if exist ('OCTAVE_VERSION', 'builtin')
    known = errno_list ();
    for k = 1:size (names, 1)
        if isfield (known, names{k, 1}) && known.(names{k, 1}) == number
            text = names{k, 2};
        end
    end
end
end

function name = temporaryNameBeside (target)
% A name in the target's folder, so that the rename stays on one file system.
folder = fileparts (absoluteName (target));
name = [tempname(folder) '.kvf-part'];
end

function target = linkTarget (fileName)
% The file a symbolic link names, link after link; the file itself when it
% is no link. The new file replaces the link's target and the link stays;
% a link to no file yet makes that file.
target = absoluteName (fileName);
if exist ('OCTAVE_VERSION', 'builtin')
    target = tilde_expand (target);
end
for hops = 1:40
    linked = linkText (target);
    if isempty (linked)
        return
    end
    if isempty (regexp (linked, '^([/\\]|[A-Za-z]:)', 'once'))
        linked = fullfile (fileparts (target), linked);
    end
    target = linked;
end
error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: too many symbolic links', fileName);
end

function linked = linkText (name)
% What the symbolic link NAME holds; '' when NAME is no link. MATLAB has no
% readlink of its own: it asks Java (java.nio.file, Java 7 on, which MATLAB
% R2015a ships), where there is a JVM.
linked = '';
if exist ('OCTAVE_VERSION', 'builtin')
    [text, status] = readlink (name);
    if status == 0
        linked = text;
    end
elseif usejava ('jvm')
    file = java.io.File (name);
    linkPath = file.toPath ();
    if java.nio.file.Files.isSymbolicLink (linkPath)
        held = java.nio.file.Files.readSymbolicLink (linkPath);
        linked = char (held.toString ());
    end
end
end

function refuseReadOnly (target, fileName)
% A file that may not be written is not replaced, as save and imwrite
% leave it; opening it to update changes nothing in it.
if ~isFile (target)
    return
end
[fid, message] = fopen (target, 'r+');
if fid < 0
    error ('Ombrix:writekvf:readOnlyFile', 'cannot write %s: it may not be written (%s)', ...
           fileName, message);
end
fclose (fid);
end

function fid = openTemporary (temporary, target, fileName)
% The temporary file gets the permissions of the file it replaces.
mode = permissionsOf (target);
if exist ('OCTAVE_VERSION', 'builtin') && ~isempty (mode)
    % fopen creates a file with read and write for all, less the umask.
    oldMask = umask (str2double (dec2base (bitxor (mode, 511), 8)));
    [fid, message] = fopen (temporary, 'w', 'n', 'UTF-8');
    umask (oldMask);
else
    [fid, message] = fopen (temporary, 'w', 'n', 'UTF-8');
end
if fid < 0
    folder = fileparts (temporary);
    if isFolder (folder)
        error ('Ombrix:writekvf:cannotWrite', ...
               ['cannot write %s: %s (writekvf writes a temporary file in the folder %s and renames it, ' ...
                'so the folder must be writable)'], fileName, message, folder);
    end
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: its folder %s does not exist', ...
           fileName, folder);
end
if ~exist ('OCTAVE_VERSION', 'builtin') && ~isempty (mode)
    copyPermissions (mode, temporary);
end
end

function mode = permissionsOf (name)
% The 9 permission bits of an existing file, or [] when there is none.
mode = [];
if ~isFile (name)
    return
end
if exist ('OCTAVE_VERSION', 'builtin')
    [info, status] = stat (name);
    if status == 0
        mode = bitand (info.mode, 511);
    end
    return
end
if ~isunix ()
    return   % permission bits for owner, group and others are Unix's
end
[status, attributes] = fileattrib (name);
if status && isstruct (attributes) && isfield (attributes, 'OtherExecute')
    fields = {'UserRead', 'UserWrite', 'UserExecute', 'GroupRead', 'GroupWrite', ...
              'GroupExecute', 'OtherRead', 'OtherWrite', 'OtherExecute'};
    mode = 0;
    for k = 1:numel (fields)
        mode = mode + (attributes.(fields{k}) == 1) * 2 ^ (9 - k);
    end
end
end

function copyPermissions (mode, name)
% MATLAB: the permission bits one by one, as fileattrib sets them.
who = 'ugo';
what = 'rwx';
for k = 1:9
    sign = '-';
    if bitand (mode, 2 ^ (9 - k))
        sign = '+';
    end
    fileattrib (name, [sign what(mod (k - 1, 3) + 1)], who(ceil (k / 3)));
end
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

function moveOnto (temporary, fileName, target)
if exist ('OCTAVE_VERSION', 'builtin')
    [status, message] = rename (temporary, target);
    moved = status == 0;
else
    [moved, message] = movefile (temporary, target);
end
if ~moved
    error ('Ombrix:writekvf:cannotWrite', 'cannot write %s: %s', fileName, message);
end
end

function discardTemporary (fid, temporary)
% Runs when writekvf returns or fails: after a failure the temporary file is
% closed and removed; after success it has been renamed already. Octave's
% fclose of a stream that could not write its last bytes keeps the file
% open, so the file is first emptied: its space goes back to the disk now,
% not when Octave exits.
if any (fopen ('all') == fid)
    fclose (fid);
end
if isFile (temporary)
    emptied = fopen (temporary, 'w');
    if emptied >= 0
        fclose (emptied);
    end
    delete (temporary);
end
end

% Octave's own tests of this file: test writekvf (pkg test loadkvf in the
% package). The round trips need the loadkvf module and are skipped without.







