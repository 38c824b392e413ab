function result = exist (name, varargin)
  % Test double: as the built-in exist, except that OCTAVE_VERSION is not
  % there while the doubles play MATLAB.
  global loadkvf_build_double
  if (strcmp (name, "OCTAVE_VERSION") && strcmp (loadkvf_build_double.host, "matlab"))
    result = 0;
  else
    result = builtin ("exist", name, varargin{:});
  end
end
