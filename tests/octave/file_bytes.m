% The bytes of a file as a char row, whatever their encoding; shared by the
% Octave test files.
function bytes = file_bytes (name)
  fid = fopen (name, "rb");
  assert (fid >= 0, "cannot read %s", name);
  bytes = fread (fid, Inf, "uchar=>char")';
  fclose (fid);
end
