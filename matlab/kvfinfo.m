function varargout = kvfinfo (varargin)
%KVFINFO Information about a KVF image file, from its header alone.
%   INFO = KVFINFO(FILENAME) reads the header of the KVF file FILENAME, as
%   IMFINFO does for other image files, without converting its values, and
%   returns a 1-by-1 struct. Its first nine fields are those IMFINFO gives
%   for every format, so that IMFINFO takes KVF files once KVFFORMAT has
%   registered them; KVF's own follow:
%
%     Filename       the file's full path
%     FileModDate    when it was last modified, as 'dd-Mmm-yyyy HH:MM:SS'
%                    (local time)
%     FileSize       its size in bytes
%     Format         'kvf'
%     FormatVersion  'P2', the file's magic line (KVF has no version
%                    number of its own)
%     Width          the first block's width W (columns; 0 when the file
%                    ends before its size line)
%     Height         the first block's height H (rows; likewise 0)
%     BitDepth       64: LOADKVF and IMREAD give the image as doubles, and
%                    IMFINFO gives a grayscale image of doubles 64 bits a
%                    pixel
%     ColorType      'grayscale': one value a pixel, no colormap
%     Comment        the comment lines, an N-by-1 cell array of char row
%                    vectors as LOADKVF gives them (each without its '#',
%                    with its newline), 0-by-1 when there are none
%     HasRawBlock    logical: true when a second block follows the first
%     RawWidth       the second block's width W2, empty without one
%     RawHeight      the second block's height H2, empty without one
%
%   Whether a second block follows is known only where the first block's
%   W*H value lines end: KVFINFO passes over them, counting their line
%   ends without converting a value, and reads the line after them. A
%   first block that ends early (LOADKVF's truncatedFile) is given here
%   with HasRawBlock false.
%
%   Unlike LOADKVF, which gives empty fields, a file that cannot be read
%   raises an error (identifier: when)
%     Ombrix:kvfinfo:invalidNumInputs  not exactly one input
%     Ombrix:kvfinfo:maxlhs            more than one output
%     Ombrix:kvfinfo:invalidFileName   the name is not a char array or a
%                                      string scalar, or
%                                      could not be passed on whole
%     Ombrix:kvfinfo:fileNotFound      the file does not exist or may not
%                                      be read
%     Ombrix:kvfinfo:isFolder          the name is a folder's
%     Ombrix:kvfinfo:notKvfFile        its first line does not begin with P2
%     Ombrix:kvfinfo:invalidSize       a size line LOADKVF refuses
%     Ombrix:kvfinfo:truncatedFile     a second block ends after its P2 line
%     Ombrix:kvfinfo:readFailed        reading the file failed
%     Ombrix:kvfinfo:outOfMemory       no memory for the reading
%     Ombrix:kvfinfo:tooManyOpenFiles  no file descriptor is free to open
%                                      the file
%
%   Example:
%     info = kvfinfo(which('example.kvf'));
%     [info.Height info.Width]             % 48 64
%     [info.RawHeight info.RawWidth]       % 24 32
%
%   KVFINFO is a MEX function, built beside LOADKVF from the same reader.
%
%   See also LOADKVF, KVFFORMAT, IMFINFO, WRITEKVF.

% This file is the help text; the MEX file beside it (kvfinfo.mex,
% kvfinfo.mexw64, kvfinfo.mexa64) is the function and takes precedence, so
% this code runs only where no module stands beside it. When a module is
% in a folder that comes later on the path, the call goes there, as
% loadkvf.m sends its own.
module = module_later_on_path ('kvfinfo', fileparts (mfilename ('fullpath')));
if isempty (module)
    error ('Ombrix:kvfinfo:noModule', ...
           ['kvfinfo has no MEX file for this platform (%s) on the path, only its help text %s. ' ...
            'build_loadkvf builds it beside loadkvf (see the error of loadkvf, or help build_loadkvf).'], ...
           computer ('arch'), [mfilename('fullpath') '.m']);
end
[varargout{1:max (nargout, 1)}] = call_module ('kvfinfo', [mfilename('fullpath') '.m'], module, varargin, max (nargout, 1));
end

% Octave's own tests of the module: test kvfinfo. They need the kvfinfo MEX
% file on the path and are skipped without it.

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

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % Both blocks: the sizes of each, the comments as loadkvf gives them.
%! text = "P2\n# first\n#second\r\n3 2\n1\n2\n3\n-4\n5\n6\nP2\n1 2\n7\n8\n";
%! name = kvf_file (folder, "two blocks.kvf", text);
%! info = kvfinfo (name);
%! assert (fieldnames (info), {"Filename"; "FileModDate"; "FileSize"; "Format"; "FormatVersion"; ...
%!                             "Width"; "Height"; "BitDepth"; "ColorType"; ...
%!                             "Comment"; "HasRawBlock"; "RawWidth"; "RawHeight"});
%! assert ([info.Width info.Height info.RawWidth info.RawHeight], [3 2 1 2]);
%! assert (info.HasRawBlock, true);
%! assert (info.FormatVersion, "P2");
%! assert (info.BitDepth, 64);
%! assert (info.BitDepth, 8 * sizeof (loadkvf (name).image(1)));
%! assert (info.ColorType, "grayscale");
%! assert (info.Comment, {" first\n"; "second\n"});
%! assert (info.Comment, loadkvf (name).comment);
%! assert (info.Format, "kvf");
%! assert (info.FileSize, numel (text));
%! assert (info.Filename, canonicalize_file_name (name));
%! listed = dir (name);
%! assert (info.FileModDate, listed.date);

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % Files of one block, or none, read as loadkvf reads their lines.
%! cases = {"P2\n#c\n2 1\n5\n6\n",                 [2 1 0], {"c\n"};
%!          "P2\n2 1\n5\n6\n",                     [2 1 0], cell(0, 1);
%!          "P2\n#c\n",                            [0 0 0], {"c\n"};
%!          "P2\n#c\n2 2\n1\n2\n3\n",              [2 2 0], {"c\n"};
%!          "P2\n#c\n2 1\n5\n6\nP5\n1 1\n7\n",     [2 1 0], {"c\n"};
%!          "P2\n#c\n0 3\nP2\n4\n",                [0 3 1], {"c\n"};
%!          ["P2\n#c\n1 1\n" repmat(" ", 1, 1500) "\nP2\n9 9\n"], [1 1 0], {"c\n"};
%!          ["P2\n#c\n2 1\n" repmat(" ", 1, 1500) "\nP2\n9 9\n"], [2 1 1], {"c\n"}};
%! for k = 1:rows (cases)
%!   name = kvf_file (folder, "case.kvf", cases{k, 1});
%!   info = kvfinfo (name);
%!   assert (isequal ([info.Width info.Height info.HasRawBlock], cases{k, 2}), "case %d: sizes", k);
%!   assert (islogical (info.HasRawBlock) && isscalar (info.HasRawBlock), "case %d: HasRawBlock is a logical scalar", k);
%!   assert ({info.FormatVersion info.BitDepth info.ColorType}, {"P2" 64 "grayscale"});
%!   assert (isequal (info.Comment, cases{k, 3}), "case %d: comments", k);
%!   assert (isempty (info.RawWidth) && isempty (info.RawHeight), ! info.HasRawBlock);
%!   try
%!     s = loadkvf (name);
%!   catch
%!     continue  % a block that ends early: loadkvf refuses what kvfinfo tells
%!   end
%!   if (! isempty (s.image))
%!     assert (size (s.image), [info.Height info.Width]);
%!     assert (isempty (s.raw), ! info.HasRawBlock);
%!   end
%! end
%! assert ([info.RawWidth info.RawHeight], [9 9]);

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % A name outside ASCII (Greek, CJK, beyond the BMP) comes back as the full path, byte for byte.
%! sub = fullfile (folder, "\xce\xb1\xce\xb2 \xe6\x97\xa5");
%! mkdir (sub);
%! name = kvf_file (sub, "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80.kvf", "P2\n#c\n1 1\n5\n");
%! info = kvfinfo (name);
%! assert (info.Filename, canonicalize_file_name (name));
%! assert (! isempty (strfind (info.Filename, "\xf0\x9f\x98\x80.kvf")));
%! assert (info.HasRawBlock, false);

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % A second block's size line that gives one number keeps the first's height.
%! info = kvfinfo (kvf_file (folder, "second.kvf", "P2\n#c\n2 3\n1\n2\n3\n4\n5\n6\nP2\n4\n"));
%! assert ([info.RawWidth info.RawHeight], [4 3]);

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % The errors, by their identifiers.
%! name = kvf_file (folder, "ok.kvf", "P2\n#c\n1 1\n5\n");
%! assert (error_of (@() kvfinfo ()), "Ombrix:kvfinfo:invalidNumInputs");
%! assert (error_of (@() kvfinfo (name, name)), "Ombrix:kvfinfo:invalidNumInputs");
%! assert (error_of (@() kvfinfo (5)), "Ombrix:kvfinfo:invalidFileName");
%! assert (error_of (@() kvfinfo (fullfile (folder, "missing.kvf"))), "Ombrix:kvfinfo:fileNotFound");
%! assert (error_of (@() kvfinfo (folder)), "Ombrix:kvfinfo:isFolder");
%! assert (error_of (@() kvfinfo (kvf_file (folder, "p5.kvf", "P5\n1 1\n5\n"))), "Ombrix:kvfinfo:notKvfFile");
%! assert (error_of (@() kvfinfo (kvf_file (folder, "empty.kvf", ""))), "Ombrix:kvfinfo:notKvfFile");
%! assert (error_of (@() kvfinfo (kvf_file (folder, "size.kvf", "P2\n#c\n-1 2\n"))), "Ombrix:kvfinfo:invalidSize");
%! assert (error_of (@() kvfinfo (kvf_file (folder, "cut.kvf", "P2\n#c\n1 1\n5\nP2\n"))), "Ombrix:kvfinfo:truncatedFile");
%! fail ("kvfinfo (fullfile (folder, 'missing.kvf'))", "missing\\.kvf");

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext])) && ! isempty (file_in_loadpath ("example.kvf"))
%! % The example that comes with loadkvf, as the help text reads it.
%! info = kvfinfo (which ("example.kvf"));
%! assert ([info.Height info.Width info.RawHeight info.RawWidth], [48 64 24 32]);
%! assert (info.Comment, loadkvf (which ("example.kvf")).comment);

%!testif ; isempty (file_in_loadpath (["kvfinfo." mexext]))
%! assert (error_of (@() kvfinfo ("any.kvf")), "Ombrix:kvfinfo:noModule");

%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (folder, "s");
