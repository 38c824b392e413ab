function answer = usejava (feature)
  % MATLAB's usejava in a MATLAB started with its JVM and no desktop.
  answer = strcmp (feature, "jvm");
end
