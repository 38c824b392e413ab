function check_matlab_lacked_nothing ()
  % Fails when a shipped M-file called a function MATLAB lacks while MATLAB
  % was played (play_matlab), also where the file caught the error.
  global loadkvf_as_matlab
  calls = loadkvf_as_matlab.missing_calls;
  assert (isempty (calls), "called, which MATLAB lacks: %s", strjoin (calls, "; "));
end
