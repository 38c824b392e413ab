function writekvf (varargin)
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
%   The file is written to a temporary file in the same folder (named after
%   FILENAME and ending in .kvf-part), which is then renamed to FILENAME,
%   so the folder must be writable. Every write and the close are checked
%   (a full disk, a failing device): on an error the message says what
%   failed, the temporary file is removed and an existing FILENAME is left
%   exactly as it was; a MATLAB or Octave that is killed meanwhile leaves
%   FILENAME as it was and at most the temporary file. Lines end in LF.
%
%   Comments are written in the encoding in which LOADKVF gives them back.
%   In Octave, whose char arrays hold UTF-8, they are written as the bytes
%   they hold. In MATLAB, whose char arrays hold Unicode (UTF-16), they are
%   written as mxArrayToString gives them, in the encoding in which MATLAB's
%   mxCreateString takes LOADKVF's text: the local code page (UTF-8 where
%   the locale is UTF-8, as on most Linux and macOS systems, windows-1252 on
%   many Windows systems), UTF-8 from R2022a. A comment that mxCreateString
%   would not give back as it was (a character the code page lacks) raises
%   Ombrix:writekvf:commentEncoding.
%
%   An existing FILENAME that you may not write (such as a file of mode
%   444) is not replaced: WRITEKVF raises Ombrix:writekvf:readOnlyFile, as
%   SAVE and IMWRITE refuse it. A file that is replaced keeps its
%   permissions (on Linux and macOS all nine bits; on Windows what
%   ReplaceFileW keeps: its attributes and security); a new file gets those
%   of the umask. When FILENAME is a symbolic link, the file it names (link
%   after link) is written and the link stays as it is. On Linux and macOS
%   a FILENAME that begins with '~/' names a file in your home folder.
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
%     Ombrix:writekvf:outOfMemory        the memory to write the file is not
%                                        there
%     Ombrix:writekvf:noModule           no writekvf MEX file on the path (this
%                                        file is its help text)
%
%   Example
%     writekvf('ramp.kvf', reshape(0:11, 4, 3)', {' a 3-by-4 ramp'});
%     s = loadkvf('ramp.kvf')
%
%   WRITEKVF is a MEX function, built and shipped beside LOADKVF's (see
%   LOADKVF). It writes 4096 by 4096 values in about the time LOADKVF
%   takes to read them back.
%
%   See also LOADKVF, KVFINFO, KVFFORMAT.

% This file is the help text; the MEX file beside it (writekvf.mexw64,
% writekvf.mexa64, writekvf.mex, ...) is the function, and a MEX file takes
% precedence over an M-file in the same folder, so this code runs only
% where no module stands beside it. When a module is in a folder that comes
% later on the path, the call goes there (private/call_module.m, as for
% loadkvf.m and kvfinfo.m); otherwise it says how to build one.
module = module_later_on_path ('writekvf', fileparts (mfilename ('fullpath')));
if isempty (module)
    error ('Ombrix:writekvf:noModule', ...
           ['writekvf has no MEX file for this platform (%s) on the path, only its help text %s. ' ...
            'Build it: cd into %s and run build_loadkvf; it needs a C++17 compiler set up with "mex -setup C++".'], ...
           computer ('arch'), [mfilename('fullpath') '.m'], builder_folder (fileparts (mfilename ('fullpath'))));
end
call_module ('writekvf', [mfilename('fullpath') '.m'], module, varargin, 0);
end

% Octave's own tests of the module: test writekvf (pkg test loadkvf in the
% package). They need the writekvf MEX file on the path and are skipped
% without it; without it, the one test that runs checks the error that
% says how to build it. The round trips also need loadkvf's.

%!demo
%! % A 3-by-4 ramp with a comment and a second block, written and read back.
%! name = [tempname() ".kvf"];
%! writekvf (name, reshape (0:11, 4, 3)', {" a 3-by-4 ramp"}, [1 2; 3 4]);
%! printf ("%s", fileread (name));
%! s = loadkvf (name)
%! delete (name);

%!shared folder
%! folder = tempname ();
%! mkdir (folder);

%!testif ; ! isempty (file_in_loadpath (["writekvf." mexext]))
%! name = fullfile (folder, "lines.kvf");
%! writekvf (name, [1 2 3; -4 5 6], {" first", "second\n"}, [7; 8]);
%! assert (fileread (name), "P2\n# first\n#second\n3 2\n1\n2\n3\n-4\n5\n6\nP2\n1 2\n7\n8\n");
%! writekvf (name, int16 ([-0 -32768 32767]));
%! assert (fileread (name), "P2\n#\n3 1\n0\n-32768\n32767\n");
%! writekvf (name, 2147483647, "one comment", zeros (0, 3));
%! assert (fileread (name), "P2\n#one comment\n1 1\n2147483647\nP2\n3 0\n");

%!testif ; ! isempty (file_in_loadpath (["writekvf." mexext]))
%! % A write that fails leaves the existing file as it was, and nothing else.
%! name = fullfile (folder, "kept.kvf");
%! writekvf (name, 1, {" kept"});
%! before = fileread (name);
%! fail ("writekvf (name, [1 2.5])", "round");
%! fail ("writekvf (fullfile (name, 'inside.kvf'), 2)", "cannot write");
%! assert (fileread (name), before);
%! listing = dir (folder);
%! assert (any (strcmp ({listing.name}, "kept.kvf")));
%! assert (! any (! cellfun (@isempty, regexp ({listing.name}, "kvf-part$"))));

%!testif ; ! isempty (file_in_loadpath (["writekvf." mexext])) && ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! name = fullfile (folder, "round trip.kvf");
%! image = [0 -1 255; 16777216 -2147483648 2147483647];
%! writekvf (name, image, {" a comment", "ends in a newline\n"}, uint16 ([4095; 0]));
%! s = loadkvf (name);
%! assert (s.image, double (single (image)));   % loadkvf holds singles
%! assert (s.image(2, 3), 2147483648);
%! assert (s.raw, [4095; 0]);
%! assert (s.comment, {" a comment\n"; "ends in a newline\n"});

%!testif ; ! isempty (file_in_loadpath (["writekvf." mexext])) && ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! % Without comments one empty comment line is written: loadkvf reads a
%! % file without comment lines as empty.
%! name = fullfile (folder, "no comments.kvf");
%! writekvf (name, [3 4]);
%! s = loadkvf (name);
%! assert (s.comment, {"\n"});
%! assert (s.image, [3 4]);

%!testif ; ! isempty (file_in_loadpath (["writekvf." mexext]))
%! % The mistakes, each by its identifier or by the hint in its message.
%! mistakes = {
%!   "id", "Ombrix:writekvf:invalidNumInputs", @() writekvf ("a.kvf")
%!   "id", "Ombrix:writekvf:invalidFileName",  @() writekvf ("", 1)
%!   "message", "the file name comes first",   @() writekvf (magic (3), "x.kvf")
%!   "id", "Ombrix:writekvf:invalidValues",    @() writekvf ("a.kvf", "text")
%!   "message", "holds one channel",           @() writekvf ("a.kvf", ones (4, 4, 3))
%!   "id", "Ombrix:writekvf:emptyImage",       @() writekvf ("a.kvf", [])
%!   "id", "Ombrix:writekvf:notIntegers",      @() writekvf ("a.kvf", [1 NaN])
%!   "message", "im2uint8",                    @() writekvf ("a.kvf", [0.5 1])
%!   "id", "Ombrix:writekvf:outOfRange",       @() writekvf ("a.kvf", 2147483648)
%!   "id", "Ombrix:writekvf:invalidComment",   @() writekvf ("a.kvf", 1, 5)
%!   "id", "Ombrix:writekvf:commentLineBreak", @() writekvf ("a.kvf", 1, {"two\nlines"})
%!   "id", "Ombrix:writekvf:commentZeroChar",  @() writekvf ("a.kvf", 1, {["a" char(0)]})
%!   "id", "Ombrix:writekvf:commentTooLong",   @() writekvf ("a.kvf", 1, {repmat("x", 1, 1022)})
%!   "id", "Ombrix:writekvf:cannotWrite",      @() writekvf (tempdir (), 1)
%! };
%! for k = 1:rows (mistakes)
%!   try
%!     mistakes{k, 3} ();
%!     error ("mistake %d raised no error", k);
%!   catch err
%!     if (strcmp (mistakes{k, 1}, "id"))
%!       assert (err.identifier, mistakes{k, 2});
%!     else
%!       assert (! isempty (strfind (err.message, mistakes{k, 2})), err.message);
%!     end
%!   end
%! end

%!testif ; isempty (file_in_loadpath (["writekvf." mexext]))
%! % No module on the path: the help text's function says how to build one.
%! try
%!   writekvf ("any.kvf", 1);
%!   error ("no error without a module");
%! catch err
%!   assert (err.identifier, "Ombrix:writekvf:noModule");
%!   assert (! isempty (strfind (err.message, "build_loadkvf")), err.message);
%! end

%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (folder, "s");
