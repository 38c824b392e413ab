function canonical = canonical_path (name)
% The absolute path of NAME without links, "." or ".." (Octave's
% canonicalize_file_name; in MATLAB the full name fileattrib gives), or
% NAME itself when it names nothing.
canonical = name;
if exist ('OCTAVE_VERSION', 'builtin')
    [resolved, status] = canonicalize_file_name (name);
    if status == 0
        canonical = resolved;
    end
else
    [found, attributes] = fileattrib (name);
    if found
        canonical = attributes.Name;
    end
end
end
