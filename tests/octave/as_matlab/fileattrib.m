function [status, values, identifier] = fileattrib (name, mode, users)
  % MATLAB's fileattrib on Linux, both forms:
  %   [STATUS, VALUES] = fileattrib (NAME): VALUES a struct with Name,
  %     archive, system, hidden (NaN on Linux), directory and UserRead ...
  %     OtherExecute, each 0 or 1;
  %   fileattrib (NAME, MODE, USERS): MODE such as "+w" or "-x" for USERS
  %     "u", "g", "o" or "a".
  % STATUS is true when it succeeded; otherwise VALUES is the message.
  identifier = "";
  [info, err, message] = stat (name);
  if (err != 0)
    status = false;
    values = message;
    identifier = "MATLAB:FILEATTRIB:CannotFindFile";
    return
  end
  if (nargin == 1)
    status = true;
    values = struct ("Name", canonicalize_file_name (name), "archive", NaN, "system", NaN, ...
                     "hidden", NaN, "directory", S_ISDIR (info.mode));
    fields = {"UserRead", "UserWrite", "UserExecute", "GroupRead", "GroupWrite", ...
              "GroupExecute", "OtherRead", "OtherWrite", "OtherExecute"};
    for k = 1:9
      values.(fields{k}) = double (bitand (info.mode, 2 ^ (9 - k)) != 0);
    end
    return
  end
  [err, output] = system (sprintf ("chmod %s%s '%s'", users, mode, name));
  status = err == 0;
  values = output;
end
