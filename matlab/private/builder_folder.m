function folder = builder_folder (ownFolder)
% Where build_loadkvf.m is for a help text in OWNFOLDER: source/ beside it
% in the MATLAB release archive (with the module's sources), OWNFOLDER
% itself in the checkout's matlab/; else where the sources have it.
if exist (fullfile (ownFolder, 'source', 'build_loadkvf.m'), 'file') == 2
    folder = fullfile (ownFolder, 'source');
elseif exist (fullfile (ownFolder, 'build_loadkvf.m'), 'file') == 2
    folder = ownFolder;
else
    folder = ['the folder that holds build_loadkvf.m (source/ of the MATLAB release archive ' ...
              'loadkvf-VERSION-matlab.zip, matlab/ of the sources)'];
end
end
