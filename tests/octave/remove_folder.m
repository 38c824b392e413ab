% Removes a test's folder and all it holds; shared by the Octave test files.
function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
