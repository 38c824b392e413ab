function varargout = matlab_lacks (name, varargin)
  % Stands for Octave's function NAME, which MATLAB does not have (see
  % play_matlab): called from a shipped M-file while MATLAB is played, it
  % fails as MATLAB would; otherwise it is Octave's own.
  global loadkvf_as_matlab
  % Only built-in functions here: Octave's own M-files call the functions
  % stood in for, which would come back here.
  stack = dbstack ("-completenames");
  % stack(1) is this function, stack(2) the stand-in, stack(3) its caller.
  if (numel (stack) >= 3 && exist ("OCTAVE_VERSION", "builtin") == 0
      && any (strcmp (regexprep (stack(3).file, '[/\\][^/\\]*$', ''), loadkvf_as_matlab.shipped)))
    where = sprintf ("%s (%s, line %d)", name, stack(3).name, stack(3).line);
    loadkvf_as_matlab.missing_calls{end + 1} = where;
    error ("MATLAB:UndefinedFunction", "Undefined function '%s' in MATLAB: %s", name, where);
  end
  [varargout{1:nargout}] = builtin (name, varargin{:});
end
