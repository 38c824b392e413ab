function bytes = unicode2native (text, encoding)
  % MATLAB's unicode2native: without ENCODING, the user default encoding
  % that play_matlab was given. (Octave's text is UTF-8, MATLAB's UTF-16:
  % either way the bytes are the text's in ENCODING.)
  global loadkvf_as_matlab
  if (nargin < 2)
    encoding = loadkvf_as_matlab.encoding;
  end
  bytes = uint8 (__unicode2native__ (text, encoding));
end
