function build_loadkvf (outputFolder)
%BUILD_LOADKVF Build the loadkvf MEX function from its C++ sources.
%   BUILD_LOADKVF builds loadkvf into the folder of this file, beside its
%   help text loadkvf.m: loadkvf.mexw64 in MATLAB on 64-bit Windows (other
%   platforms get their own MEX extension), loadkvf.mex in GNU Octave.
%   BUILD_LOADKVF(FOLDER) puts the module into FOLDER instead.
%
%   MATLAB needs a C++17 compiler set up for MEX (mex -setup C++). Octave
%   builds with its own mkoctfile and adds the adapter that provides the
%   host operations the module calls on Octave's MEX API.
%
%   See also LOADKVF, MEX.

here = fileparts (mfilename ('fullpath'));
root = fileparts (here);
if nargin < 1
    outputFolder = here;
end
sources = {};
for folder = {'reader', 'gateway', 'parallel'}
    found = dir (fullfile (root, folder{1}, '*.cpp'));
    for k = 1:numel (found)
        sources{end + 1} = fullfile (root, folder{1}, found(k).name);
    end
end
include = ['-I' root];

if exist ('OCTAVE_VERSION', 'builtin')
    sources{end + 1} = fullfile (root, 'hosts', 'octave', 'octave_adapter.cpp');
    oldFlags = getenv ('CXXFLAGS');
    restoreFlags = onCleanup (@() setenv ('CXXFLAGS', oldFlags));
    setenv ('CXXFLAGS', '-std=c++17 -O2 -Wall -Wextra -Werror');
    mex (include, '-o', fullfile (outputFolder, 'loadkvf.mex'), sources{:});
else
    % The module calls the 32-bit-compatible (_700) entry points of libmx.
    % Large blocks are read on several threads (std::thread).
    if ispc
        flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /W4'};
    else
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -Wall -Wextra -pthread', 'LDFLAGS=$LDFLAGS -pthread'};
    end
    mex ('-compatibleArrayDims', flags{:}, include, '-outdir', outputFolder, ...
         '-output', 'loadkvf', sources{:});
end
fprintf ('built loadkvf in %s\n', outputFolder);
end
