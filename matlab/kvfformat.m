function format = kvfformat ()
%KVFFORMAT The imformats entry of KVF files, for imread, imfinfo and imwrite.
%   FORMAT = KVFFORMAT() returns the struct that registers KVF files with
%   the image functions:
%
%     imformats('add', kvfformat());     % once a session (or in startup.m)
%     A = imread('x.kvf');               % s = loadkvf('x.kvf'); A = s.image
%     R = imread('x.kvf', 'Index', 2);   % the second block (loadkvf's raw);
%                                        % imread('x.kvf', 2) says the same
%     info = imfinfo('x.kvf');           % kvfinfo('x.kvf')
%     imwrite(A, 'y.kvf');               % writekvf('y.kvf', A)
%     imwrite(A, 'y.kvf', 'Comment', {' made here'}, 'Raw', R);
%     imformats('remove', 'kvf');        % as it was before
%
%   Its fields: ext 'kvf'; isa, true for a file whose first line begins
%   with 'P2' (KVF's magic line; ASCII PGM files begin so too, so a PGM file
%   named .kvf is taken for KVF); info @kvfinfo; read and write through
%   loadkvf and writekvf; alpha 0; description 'KVF text image'. In Octave
%   it also has the fields Octave's own entries have (coder 'KVF',
%   multipage false), which Octave's imformats needs to add it.
%
%   read: imread(FILENAME) gives the first block as a double matrix;
%   imread(FILENAME, 'Index', 2) or imread(FILENAME, 2) the second one
%   (empty when the file has none). MATLAB's imread asks the read function
%   for the image and its colormap ([X, MAP] = read(FILENAME, ...)); a KVF
%   file has no colormap, so MAP is []. A file loadkvf reads as empty (one
%   without comment lines, or not KVF) raises Ombrix:kvfformat:noImage, as
%   imread does for a file it cannot read.
%
%   imshow scales a double image to 0..1; the values of a KVF file are
%   integers (such as 0..4095), so show them scaled to their own range:
%     imshow(A, [])                      % or imagesc(A); axis image; colormap(gray)
%
%   write: imwrite(A, FILENAME, 'Comment', C, 'Raw', R) calls
%   writekvf(FILENAME, A, C, R), and imwrite(A, FILENAME) without 'Raw'
%   calls writekvf(FILENAME, A, C): a file of one block. C is a char row
%   vector or a cell array of them, as PNG's writer takes its 'Comment'. A
%   colormap argument (imwrite(X, MAP, FILENAME)) is refused: a KVF file
%   holds one channel.
%
%   In MATLAB, a folder of KVF files reads through imread once the format
%   is registered:
%     imformats('add', kvfformat());
%     ds = imageDatastore(folder, 'FileExtensions', '.kvf');
%     A = read(ds);
%   imformats registers the format in this MATLAB session alone: parallel
%   workers need it registered in each of them (pctRunOnAll
%   imformats('add', kvfformat())).
%
%   See also KVFINFO, LOADKVF, WRITEKVF, IMFORMATS.

format = struct ('ext', 'kvf', 'isa', @is_kvf_file, 'info', @kvfinfo, ...
                 'read', @read_kvf, 'write', @write_kvf, 'alpha', 0, ...
                 'description', 'KVF text image');
if exist ('OCTAVE_VERSION', 'builtin')
    format.coder = 'KVF';
    format.multipage = false;
    format = orderfields (format, fieldnames (imformats ()));
end
end

function answer = is_kvf_file (fileName)
% Whether the file's first line begins with KVF's magic 'P2'.
answer = false;
fid = fopen (fileName, 'r');
if fid < 0
    return
end
magic = fread (fid, [1 2], '*char');
fclose (fid);
answer = isequal (magic, 'P2');
end

function [A, map] = read_kvf (fileName, varargin)
% MATLAB's imread calls it as [X, MAP] = read(FILENAME, ...), Octave's as
% X = read(FILENAME, ...); a KVF file has no colormap.
map = [];
block = 1;
if numel (varargin) == 1 && isnumeric (varargin{1})
    block = varargin{1};
elseif numel (varargin) == 2 && ischar (varargin{1}) && strcmpi (varargin{1}, 'Index')
    block = varargin{2};
elseif ~isempty (varargin)
    error ('Ombrix:kvfformat:invalidArguments', ...
           'imread of a KVF file takes one option: ''Index'', 1 (the image) or 2 (the second block).');
end
if ~isscalar (block) || ~any (block == [1 2])
    error ('Ombrix:kvfformat:invalidIndex', 'A KVF file has blocks 1 (the image) and 2 (the second block).');
end
s = loadkvf (fileName);
if isempty (s.image)
    error ('Ombrix:kvfformat:noImage', ...
           'loadkvf reads no image from %s (a file without comment lines or values, or not a KVF file).', fileName);
end
if block == 1
    A = s.image;
else
    A = s.raw;
end
end

function write_kvf (A, fileName, varargin)
% Octave's imwrite calls it as (A, FILENAME, ...), MATLAB's as (A, MAP,
% FILENAME, ...) with MAP empty for an image that is not indexed.
if ~ischar (fileName) && ~isempty (varargin) && ischar (varargin{1})
    if ~isempty (fileName)
        error ('Ombrix:kvfformat:noColormap', 'A KVF file holds one channel and no colormap: imwrite(A, FILENAME).');
    end
    fileName = varargin{1};
    varargin(1) = [];
end
comment = {};
raw = [];
hasRaw = false;
if mod (numel (varargin), 2) ~= 0
    error ('Ombrix:kvfformat:invalidArguments', 'imwrite of a KVF file takes ''Comment'' and ''Raw'' pairs.');
end
for k = 1:2:numel (varargin)
    switch lower (varargin{k})
        case 'comment'
            comment = varargin{k + 1};
        case 'raw'
            raw = varargin{k + 1};
            hasRaw = true;
        otherwise
            error ('Ombrix:kvfformat:invalidArguments', ...
                   'imwrite of a KVF file takes ''Comment'' and ''Raw'', not ''%s''.', varargin{k});
    end
end
% Without 'Raw' the file has one block, as writekvf(FILENAME, A) writes it.
if hasRaw
    writekvf (fileName, A, comment, raw);
else
    writekvf (fileName, A, comment);
end
end

%!shared folder, before
%! folder = tempname ();
%! mkdir (folder);
%! before = imformats ();

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % Registered, imread, imfinfo and imwrite give what loadkvf, kvfinfo and
%! % writekvf give; removed, imformats is as it was.
%! imformats ("add", kvfformat ());
%! unwind_protect
%!   name = fullfile (folder, "a.kvf");
%!   image = [1 -2 3; 4 5 70000];
%!   imwrite (image, name, "Comment", {" from imwrite"}, "Raw", [7 8]);
%!   writekvf (fullfile (folder, "b.kvf"), image, {" from imwrite"}, [7 8]);
%!   assert (fileread (name), fileread (fullfile (folder, "b.kvf")));
%!   s = loadkvf (name);
%!   assert (imread (name), s.image);
%!   assert (imread (name), image);
%!   assert (imread (name, "Index", 2), [7 8]);
%!   assert (imread (name, 2), s.raw);
%!   info = imfinfo (name);
%!   expected = kvfinfo (name);
%!   assert (info, expected);
%!   assert (info.Comment, {" from imwrite\n"});
%!   % Without 'Raw', one block, as writekvf (name, A) writes it.
%!   imwrite (uint8 ([1 2; 3 4]), name);
%!   assert (fileread (name), "P2\n#\n2 2\n1\n2\n3\n4\n");
%!   assert (imread (name), [1 2; 3 4]);
%!   assert (imfinfo (name).HasRawBlock, false);
%!   % A folder of files through imread, as an image datastore reads them.
%!   files = dir (fullfile (folder, "*.kvf"));
%!   frames = arrayfun (@(f) imread (fullfile (folder, f.name)), files, "uniformoutput", false);
%!   assert (frames, {[1 2; 3 4]; image});
%! unwind_protect_cleanup
%!   imformats ("remove", "kvf");
%! end_unwind_protect
%! assert (imformats (), before);
%! assert (numfields (imformats ("kvf")), 0);

%!testif ; ! isempty (file_in_loadpath (["kvfinfo." mexext]))
%! % What the entry holds, and its mistakes.
%! format = kvfformat ();
%! assert (format.ext, "kvf");
%! assert (format.alpha, 0);
%! assert (format.description, "KVF text image");
%! assert (format.info, @kvfinfo);
%! assert (sort (fieldnames (format)), sort (fieldnames (imformats ())));
%! name = fullfile (folder, "c.kvf");
%! writekvf (name, 5);
%! assert (format.isa (name));
%! other = fullfile (folder, "c.txt");
%! fid = fopen (other, "w"); fputs (fid, "P5\n"); fclose (fid);
%! assert (! format.isa (other));
%! assert (! format.isa (fullfile (folder, "missing.kvf")));
%! fail ("format.read (name, 'Index', 3)", "blocks 1");
%! fail ("format.read (name, 'Frames', 1)", "Index");
%! fid = fopen (other, "w"); fputs (fid, "P2\n1 1\n5\n"); fclose (fid);
%! fail ("format.read (other)", "no image");
%! % As MATLAB's imread calls it: the image and its colormap, none for KVF.
%! [A, map] = format.read (name);
%! assert (A, 5);
%! assert (map, []);
%! [A, map] = format.read (name, 1);
%! assert ({A, map}, {5, []});
%! fail ("format.write (5, [1 2 3], name)", "colormap");
%! format.write ([5 6], [], name, "Comment", "as MATLAB calls it");
%! assert (loadkvf (name).image, [5 6]);
%! assert (loadkvf (name).comment, {"as MATLAB calls it\n"});
%! fail ("format.write (5, name, 'Quality', 1)", "not 'Quality'");

%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (folder, "s");
