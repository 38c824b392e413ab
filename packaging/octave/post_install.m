function post_install (desc)
% Run by pkg install once the package is in place. Octave reads a MEX
% function's help text only from an M-file in the MEX file's own folder, and
% pkg puts loadkvf.mex into the architecture's folder and loadkvf.m into the
% package's, so loadkvf.m moves beside loadkvf.mex, and kvfinfo.m and writekvf.m beside
% kvfinfo.mex and writekvf.mex
% (where they also cannot shadow the modules on the path).
arch = [__octave_config_info__("canonical_host_type"), "-", ...
        __octave_config_info__("api_version")];
archFolder = fullfile (desc.archprefix, arch);
for name = {"loadkvf", "kvfinfo", "writekvf"}
  helpText = fullfile (desc.dir, [name{1} ".m"]);
  if (! exist (fullfile (archFolder, [name{1} ".mex"]), "file"))
    error ("loadkvf: post_install: %s holds no %s.mex", archFolder, name{1});
  end
  [status, message] = movefile (helpText, archFolder);
  if (! status)
    error ("loadkvf: post_install: cannot move %s.m beside %s.mex: %s", name{1}, name{1}, message);
  end
end
% What the help texts share when they hand a call on goes with them.
[status, message] = movefile (fullfile (desc.dir, "private"), archFolder);
if (! status)
  error ("loadkvf: post_install: cannot move private/ beside the modules: %s", message);
end
end
