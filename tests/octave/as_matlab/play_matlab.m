function restore = play_matlab (shipped, playing, encoding)
  % Makes this Octave session call the M-files of the folders SHIPPED (a
  % cell array) on MATLAB's terms, for as long as RESTORE lives:
  %   - while PLAYING (true when not given), exist ("OCTAVE_VERSION") is 0,
  %     so that the files take their MATLAB branches;
  %   - the functions Octave has and MATLAB lacks (below) fail, called from
  %     a shipped file while MATLAB is played, as MATLAB fails: "Undefined
  %     function"; every such call is also kept, so that one a file catches
  %     still fails the test (check_matlab_lacked_nothing);
  %   - MATLAB functions Octave lacks or has in another form are stood in
  %     for by the files of this folder: fileattrib's forms, usejava, the
  %     Java classes that read a symbolic link, and unicode2native and
  %     native2unicode in MATLAB's "user default encoding", ENCODING
  %     ("UTF-8" when not given).
  % The stand-ins of the functions MATLAB lacks are written into a folder of
  % their own, which RESTORE removes with the rest.
  global loadkvf_as_matlab
  if (nargin < 2)
    playing = true;
  end
  if (nargin < 3)
    encoding = "UTF-8";
  end
  here = fileparts (mfilename ("fullpath"));
  lacking = tempname ();
  mkdir (lacking);
  for name = octave_functions_matlab_lacks ()
    fid = fopen (fullfile (lacking, [name{1} ".m"]), "w");
    fprintf (fid, "function varargout = %s (varargin)\n", name{1});
    fprintf (fid, "  [varargout{1:nargout}] = matlab_lacks (\"%s\", varargin{:});\nend\n", name{1});
    fclose (fid);
  end
  warning ("off", "Octave:shadowed-function");
  addpath (here);
  addpath (lacking);
  % Each folder's private functions are shipped with it.
  shipped = [shipped(:); strcat(shipped(:), "/private")]';
  shipped = cellfun (@canonicalize_file_name, shipped, "uniformoutput", false);
  shipped = shipped(! cellfun (@isempty, shipped));
  loadkvf_as_matlab = struct ("shipped", {shipped}, "playing", playing, "encoding", encoding);
  loadkvf_as_matlab.missing_calls = {};
  restore = onCleanup (@() stop_playing (lacking));
end

function names = octave_functions_matlab_lacks ()
  % Octave's built-in functions that MATLAB R2015a does not document, among
  % them those these M-files use in their Octave branches, and newline,
  % which came with MATLAB R2016b.
  names = {"fflush", "printf", "puts", "fputs", "fdisp", "errno", "errno_list", "umask", ...
           "stat", "lstat", "readlink", "rename", "unlink", "symlink", "tilde_expand", ...
           "file_in_loadpath", "canonicalize_file_name", "make_absolute_filename", ...
           "is_absolute_filename", "S_ISLNK", "S_ISDIR", "rows", "columns", "isargout", ...
           "fskipl", "freport", "merge", "ifelse", "dup2", "waitpid", "P_tmpdir", ...
           "__octave_config_info__", "argv", "program_name", "newline"};
end

% The calls of missing functions are kept for check_matlab_lacked_nothing.
function stop_playing (lacking)
  global loadkvf_as_matlab
  loadkvf_as_matlab.playing = false;
  loadkvf_as_matlab.shipped = {};
  if (any (strcmp (strsplit (path (), pathsep ()), lacking)))   % a check may have put the path back
    rmpath (lacking);
  end
  confirm_recursive_rmdir (false, "local");
  rmdir (lacking, "s");
end
