classdef Files
  % java.nio.file.Files of MATLAB's Java: its symbolic link methods.
  methods (Static)
    function answer = isSymbolicLink (path)
      [info, err] = lstat (path.text);
      answer = err == 0 && S_ISLNK (info.mode);
    end
    function held = readSymbolicLink (path)
      [text, err, message] = readlink (path.text);
      if (err != 0)
        error ("java.nio.file.NotLinkException: %s: %s", path.text, message);
      end
      held = java.nio.file.Path (text);
    end
  end
end
