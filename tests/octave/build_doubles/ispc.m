function result = ispc ()
  % Test double: the platform the test chose.
  global loadkvf_build_double
  result = strcmp (loadkvf_build_double.platform, "windows");
end
