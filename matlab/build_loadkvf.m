function build_loadkvf (outputFolder)
%BUILD_LOADKVF Build the loadkvf MEX function from its C++ sources.
%   BUILD_LOADKVF builds loadkvf into the folder of this file, beside its
%   help text loadkvf.m: loadkvf.mexw64 in MATLAB on 64-bit Windows (other
%   platforms get their own MEX extension), loadkvf.mex in GNU Octave.
%   BUILD_LOADKVF(FOLDER) puts the module into FOLDER instead.
%
%   MATLAB needs a C++ compiler set up for MEX (mex -setup C++): Microsoft
%   Visual C++ or MinGW-w64 on Windows, GCC on Linux, Xcode's Clang on
%   macOS. The C++17 flags are chosen for the selected compiler. Octave
%   builds with its own mkoctfile and adds the adapter that provides the
%   host operations the module calls on Octave's MEX API.
%
%   When it is done it prints where the module is and a line to try.
%
%   See also LOADKVF, MEX.

here = fileparts (mfilename ('fullpath'));
root = fileparts (here);
if nargin < 1
    outputFolder = here;
end
% Every source of the module, whatever files the folders hold.
sources = sources_in (root, {'reader', 'gateway', 'parallel'});
include = ['-I' root];

if exist ('OCTAVE_VERSION', 'builtin')
    % Octave holds text as UTF-8: the gateway takes the file name that way.
    sources{end + 1} = fullfile (root, 'hosts', 'octave', 'octave_adapter.cpp');
    oldFlags = getenv ('CXXFLAGS');
    restoreFlags = onCleanup (@() setenv ('CXXFLAGS', oldFlags));
    setenv ('CXXFLAGS', '-std=c++17 -O2 -Wall -Wextra');
    module = fullfile (outputFolder, 'loadkvf.mex');
    mex (include, '-DLOADKVF_HOST_OCTAVE', '-o', module, sources{:});
else
    compiler = mex.getCompilerConfigurations ('C++', 'Selected');
    if isempty (compiler)
        error ('loadkvf:build:noCompiler', ...
               'No C++ compiler is set up for MEX: run "mex -setup C++" first.');
    end
    flags = cxx17_flags (compiler(1));
    % The module calls the 32-bit-compatible (_700) entry points of libmx,
    % and mxCreateUninitNumericMatrix, which has no other.
    mex ('-compatibleArrayDims', flags{:}, include, '-outdir', outputFolder, ...
         '-output', 'loadkvf', sources{:});
    module = fullfile (outputFolder, ['loadkvf.' mexext]);
end
fprintf ('built %s\n', module);
fprintf ('to try it:\n  addpath(%s); s = loadkvf(fullfile(%s, ''examples'', ''example.kvf''))\n', ...
         quoted (outputFolder), quoted (root));
end

function sources = sources_in (root, folders)
% The .cpp files of the folders, each folder's in name order.
sources = {};
for k = 1:numel (folders)
    found = dir (fullfile (root, folders{k}, '*.cpp'));
    names = sort ({found.name});
    for n = 1:numel (names)
        sources{end + 1} = fullfile (root, folders{k}, names{n});
    end
end
end

function flags = cxx17_flags (compiler)
% The mex arguments that make the selected compiler take C++17 (and, where
% the compiler needs telling, std::thread: large blocks are read on several
% threads). No warning is turned into an error: a newer compiler's new
% warning must not stop a build.
switch compiler_kind (compiler)
    case 'msvc'
        flags = {'COMPFLAGS=$COMPFLAGS /std:c++17'};
    case 'mingw'
        % MATLAB's MinGW-w64 (GCC 8) reads CXXFLAGS and defaults to C++14;
        % its posix thread runtime is linked without asking, and the module
        % needs no -lstdc++fs since it does not use <filesystem>.
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17'};
    case 'gcc'
        % The module keeps itself loaded with dlopen, which glibc before
        % 2.34 has in libdl (MATLAB's mex links with --no-undefined).
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -pthread', 'LDFLAGS=$LDFLAGS -pthread', 'LINKLIBS=$LINKLIBS -ldl'};
    case 'clang'
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17'};
    otherwise
        warning ('loadkvf:build:unknownCompiler', ...
                 'build_loadkvf does not know the compiler "%s"; it builds with its default flags, which must take C++17.', ...
                 compiler.Name);
        flags = {};
end
end

function kind = compiler_kind (compiler)
% 'msvc', 'mingw', 'gcc' (Linux), 'clang' (macOS) or 'unknown', from what
% mex.getCompilerConfigurations tells of the compiler.
names = lower ([compiler.ShortName ' ' compiler.Name]);
has = @(text) ~isempty (strfind (names, text));
if strcmpi (compiler.Manufacturer, 'Microsoft') || has ('msvc')
    kind = 'msvc';
elseif has ('mingw')
    kind = 'mingw';
elseif ismac && (strcmpi (compiler.Manufacturer, 'Apple') || has ('clang'))
    kind = 'clang';
elseif isunix && ~ismac && (strcmpi (compiler.Manufacturer, 'GNU') || has ('g++'))
    kind = 'gcc';
else
    kind = 'unknown';
end
end

function text = quoted (folder)
% The folder as a quoted MATLAB text that can be pasted.
text = ['''' strrep(folder, '''', '''''') ''''];
end
