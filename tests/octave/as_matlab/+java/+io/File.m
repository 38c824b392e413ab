classdef File
  % java.io.File as MATLAB's Java gives it, for what writekvf asks of it.
  properties
    name
  end
  methods
    function file = File (name)
      file.name = name;
    end
    function path = toPath (file)
      path = java.nio.file.Path (file.name);
    end
  end
end
