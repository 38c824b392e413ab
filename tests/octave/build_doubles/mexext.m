function extension = mexext ()
  % Test double: MATLAB's MEX extension on the platform the test chose.
  global loadkvf_build_double
  extensions = struct ("windows", "mexw64", "linux", "mexa64", "mac", "mexmaci64");
  extension = extensions.(loadkvf_build_double.platform);
end
