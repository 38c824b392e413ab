function result = isunix ()
  % Test double: the platform the test chose.
  global loadkvf_build_double
  result = any (strcmp (loadkvf_build_double.platform, {"linux", "mac"}));
end
