function post_install (desc)
% Run by pkg install once the package is in place. Octave reads a MEX
% function's help text only from an M-file in the MEX file's own folder, and
% pkg puts loadkvf.mex into the architecture's folder and loadkvf.m into the
% package's, so loadkvf.m moves beside loadkvf.mex (where it also cannot
% shadow the module on the path).
arch = [__octave_config_info__("canonical_host_type"), "-", ...
        __octave_config_info__("api_version")];
archFolder = fullfile (desc.archprefix, arch);
helpText = fullfile (desc.dir, "loadkvf.m");
if (! exist (fullfile (archFolder, "loadkvf.mex"), "file"))
  error ("loadkvf: post_install: %s holds no loadkvf.mex", archFolder);
end
[status, message] = movefile (helpText, archFolder);
if (! status)
  error ("loadkvf: post_install: cannot move loadkvf.m beside loadkvf.mex: %s", message);
end
end
