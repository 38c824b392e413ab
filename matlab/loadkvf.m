function varargout = loadkvf (varargin)
%LOADKVF Read a KVF image file.
%   S = LOADKVF(FILENAME) reads the KVF file FILENAME and returns a 1-by-1
%   struct with the fields below. FILENAME must be a char row vector: give
%   a MATLAB string as char(name).
%
%     image    the first block of values, a real double matrix of H rows and
%              W columns, W and H being the two numbers of the file's first
%              size line
%     raw      the second block of values, when the file has one, a real
%              double matrix of H2 rows and W2 columns from its own size line
%     comment  the comment lines, an N-by-1 cell array of char row vectors,
%              each line without its leading '#' and with its newline where
%              the line had one
%
%   All three fields are empty, and no error is raised, when the file cannot
%   be opened (a missing file, a folder), when it has no comment lines or
%   when its first block holds no values. A file whose first line does not
%   begin with 'P2' prints "Not a valid KVF file" and gives the struct with
%   its fields empty. A comment keeps what followed its '#', leading space
%   and newline included: strtrim(s.comment) gives the bare text.
%
%   A KVF file is plain text, one item per line (LF or CRLF line ends):
%
%     P2              magic line
%     # a comment     zero or more comment lines
%     W H             size line: width (columns), height (rows)
%     v               W*H value lines, row after row, one integer each
%     P2              optional second block: magic line,
%     W2 H2           its size line (no comments here)
%     v               and W2*H2 value lines
%
%   Values are held as the single-precision numbers nearest to the integers
%   read, so integers above 2^24 in magnitude can lose their lowest bits.
%   Lines longer than 1023 characters are read as several lines of at most
%   1023 characters.
%
%   Errors (identifier: when)
%     Ombrix:transform:invalidNumInputs  not exactly one input
%     MATLAB:transform:maxlhs            more than one output
%     Ombrix:transform:invalidInput      the input is not a char array
%     Ombrix:loadkvf:invalidFileName     the file name could not be passed on whole
%     Ombrix:loadkvf:invalidSize         a size below 0, outside 32 bits, or
%                                        W*H above 2147483647
%     Ombrix:loadkvf:truncatedFile       the file ends inside a block
%     Ombrix:loadkvf:outOfMemory         the values do not fit in memory
%     Ombrix:loadkvf:tooManyOpenFiles    no file descriptor is free to open
%                                        the file
%     Ombrix:loadkvf:readFailed          reading the file failed
%
%   Example: the example file that comes with loadkvf (in the release
%   archive, in the Octave package, and in examples/ of the sources)
%     s = loadkvf(which('example.kvf'));
%     size(s.image)                        % 48 rows, 64 columns
%     strtrim(s.comment)                   % the comment lines, trimmed
%     imagesc(s.image); axis image; colormap(gray)
%
%   LOADKVF is a MEX function: build it from the sources with BUILD_LOADKVF
%   (the release archive and the Octave package hold it built).
%
%   See also KVFINFO, KVFFORMAT, WRITEKVF, BUILD_LOADKVF.

% This file is the help text; the MEX file beside it (loadkvf.mexw64,
% loadkvf.mexa64, loadkvf.mex, ...) is the function, and a MEX file takes
% precedence over an M-file in the same folder, so this code runs only
% where no module stands beside it. When a module is in a folder that comes
% later on the path, the call goes there (private/call_module.m, as for
% kvfinfo.m and writekvf.m); otherwise it says how to build one.
module = module_later_on_path ('loadkvf', fileparts (mfilename ('fullpath')));
if isempty (module)
    error ('Ombrix:loadkvf:noModule', ...
           ['loadkvf has no MEX file for this platform (%s) on the path, only its help text %s. ' ...
            'Build it: cd into %s and run build_loadkvf; it needs a C++17 compiler set up with "mex -setup C++".'], ...
           computer ('arch'), [mfilename('fullpath') '.m'], builder_folder (fileparts (mfilename ('fullpath'))));
end
[varargout{1:max (nargout, 1)}] = call_module ('loadkvf', [mfilename('fullpath') '.m'], module, varargin, max (nargout, 1));
end

% Octave's own tests of the module: test loadkvf (pkg test loadkvf in the
% package). They need the loadkvf MEX file on the path and are skipped
% without it; without it, the one test that runs checks the error that
% says how to build it.

%!demo
%! % The example file that comes with loadkvf: its sizes, comments and range.
%! s = loadkvf (which ("example.kvf"));
%! printf ("image: %d rows by %d columns, values %g to %g\n", rows (s.image), ...
%!         columns (s.image), min (s.image(:)), max (s.image(:)));
%! printf ("raw: %d rows by %d columns\n", rows (s.raw), columns (s.raw));
%! printf ("comment: \"%s\"\n", strtrim (s.comment){:});

%!function name = kvf_file (folder, fileName, text)
%!  name = fullfile (folder, fileName);
%!  fid = fopen (name, "wb");
%!  fwrite (fid, text);
%!  fclose (fid);
%!endfunction

%!function identifier = error_of (call)
%!  identifier = "";
%!  try
%!    call ();
%!  catch err
%!    identifier = err.identifier;
%!  end
%!endfunction

%!shared folder
%! folder = tempname ();
%! mkdir (folder);

%!testif ; ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! % Both blocks, LF and CRLF, comments with their newlines.
%! name = kvf_file (folder, "two blocks.kvf", "P2\n# first\n#second\r\n3 2\n1\n2\n3\n-4\n5\n6\nP2\n1 2\n7\n8\n");
%! s = loadkvf (name);
%! assert (fieldnames (s), {"image"; "raw"; "comment"});
%! assert (s.image, [1 2 3; -4 5 6]);
%! assert (s.raw, [7; 8]);
%! assert (s.comment, {" first\n"; "second\n"});

%!testif ; ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! % Values as atoi reads them, and as the single nearest to each.
%! name = kvf_file (folder, "values.kvf", "P2\n#c\n4 1\n12 34\n3.9\nabc\n16777217\n");
%! assert (loadkvf (name).image, [12 3 0 16777216]);

%!testif ; ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! % A missing file, a folder and a file without comment lines give empty
%! % fields; a file that is not KVF says so.
%! for name = {fullfile(folder, "missing.kvf"), folder, kvf_file(folder, "bare.kvf", "P2\n1 1\n5\n")}
%!   s = loadkvf (name{1});
%!   assert (isempty (s.image) && isempty (s.raw) && isempty (s.comment));
%! end
%! name = kvf_file (folder, "not.kvf", "P5\n#c\n1 1\n5\n");
%! printed = evalc ("s = loadkvf (name);");
%! assert (strtrim (printed), "Not a valid KVF file");
%! assert (isempty (s.image));

%!testif ; ! isempty (file_in_loadpath (["loadkvf." mexext]))
%! % The errors, by their identifiers; the file's messages name the file.
%! short = kvf_file (folder, "short.kvf", "P2\n#c\n2 2\n1\n2\n3\n");
%! assert (error_of (@() loadkvf ()), "Ombrix:transform:invalidNumInputs");
%! assert (error_of (@() loadkvf (short, short)), "Ombrix:transform:invalidNumInputs");
%! assert (error_of (@() loadkvf (5)), "Ombrix:transform:invalidInput");
%! assert (error_of (@() loadkvf (short)), "Ombrix:loadkvf:truncatedFile");
%! assert (error_of (@() loadkvf (kvf_file (folder, "size.kvf", "P2\n#c\n-1 2\n"))), "Ombrix:loadkvf:invalidSize");
%! fail ("loadkvf (short)", "short\\.kvf.*3 of 4");

%!testif ; ! isempty (file_in_loadpath (["loadkvf." mexext])) && ! isempty (file_in_loadpath ("example.kvf"))
%! % The example that comes with loadkvf, as the help text reads it.
%! s = loadkvf (which ("example.kvf"));
%! assert (size (s.image), [48 64]);
%! assert (size (s.raw), [24 32]);
%! assert (strtrim (s.comment{1}), "example image for loadkvf: rings, 0 to 255");

%!testif ; isempty (file_in_loadpath (["loadkvf." mexext]))
%! % No module on the path: the help text's function says how to build one.
%! assert (error_of (@() loadkvf ("any.kvf")), "Ombrix:loadkvf:noModule");
%! fail ("loadkvf ('any.kvf')", "build_loadkvf");

%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (folder, "s");
