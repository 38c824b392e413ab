function result = exist (name, varargin)
  % As Octave's exist, except that OCTAVE_VERSION is not there while MATLAB
  % is played (play_matlab).
  global loadkvf_as_matlab
  if (strcmp (name, "OCTAVE_VERSION") && isstruct (loadkvf_as_matlab) && loadkvf_as_matlab.playing)
    result = 0;
  else
    result = builtin ("exist", name, varargin{:});
  end
end
