function varargout = call_module (name, ownFile, module, inputs, outputs)
% Calls the MEX file MODULE as NAME, its folder first on the path for this
% one call, with every input and OUTPUTS outputs (0: none), for the help
% text OWNFILE (loadkvf.m, kvfinfo.m, writekvf.m), which runs only where no
% module stands beside it. MATLAB finds a name in the current folder and
% then along the path, a MEX file before an M-file of the same folder, but
% it keeps what it knows of the path's files in caches that rehash (and the
% prompt) refresh; so the call is made only when which gives the module,
% and the help text never calls itself: a second call of it on the stack
% ends in noModule.
if runs_twice (name, ownFile)
    error (['Ombrix:' name ':noModule'], ...
           '%s cannot reach its MEX file %s: the name still leads to this file (try rehash path).', name, module);
end
oldPath = path ();
restorePath = onCleanup (@() path (oldPath));
addpath (fileparts (module));
if ~strcmp (canonical_path (which (name)), canonical_path (module))
    error (['Ombrix:' name ':noModule'], '%s cannot reach its MEX file %s.', name, module);
end
if outputs == 0
    feval (name, inputs{:});
else
    [varargout{1:outputs}] = feval (name, inputs{:});
end
end

function twice = runs_twice (name, ownFile)
% Whether the help text OWNFILE's function NAME is on the call stack more
% than once.
stack = dbstack ('-completenames');
ownFile = canonical_path (ownFile);
count = 0;
for k = 1:numel (stack)
    if strcmp (stack(k).name, name) && strcmp (canonical_path (stack(k).file), ownFile)
        count = count + 1;
    end
end
twice = count > 1;
end
