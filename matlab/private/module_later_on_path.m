function module = module_later_on_path (name, ownFolder)
% The first NAME MEX file in a folder of the path other than OWNFOLDER, or
% '' when there is none; folders compared by their canonical paths (the
% path may hold relative ones).
module = '';
own = canonical_path (ownFolder);
folders = regexp (path (), pathsep, 'split');
for k = 1:numel (folders)
    candidate = fullfile (folders{k}, [name '.' mexext]);
    if any (exist (candidate, 'file') == [2 3]) && ~strcmp (canonical_path (folders{k}), own)
        module = canonical_path (candidate);
        return
    end
end
end
