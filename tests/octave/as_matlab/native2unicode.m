function text = native2unicode (bytes, encoding)
  % MATLAB's native2unicode: without ENCODING, the user default encoding
  % that play_matlab was given.
  global loadkvf_as_matlab
  if (nargin < 2)
    encoding = loadkvf_as_matlab.encoding;
  end
  text = __native2unicode__ (uint8 (bytes), encoding);
end
