classdef Path
  % A java.nio.file.Path of MATLAB's Java, for what writekvf asks of it.
  properties
    text
  end
  methods
    function path = Path (text)
      path.text = text;
    end
    function text = toString (path)
      text = path.text;
    end
  end
end
