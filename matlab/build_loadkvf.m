function build_loadkvf (outputFolder)
%BUILD_LOADKVF Build the loadkvf and kvfinfo MEX functions from their C++ sources.
%   BUILD_LOADKVF builds loadkvf beside its help text loadkvf.m:
%   loadkvf.mexw64 in MATLAB on 64-bit Windows (other platforms get their
%   own MEX extension, mexext), loadkvf.mex in GNU Octave. In the sources
%   this file is in matlab/, with the help texts; in the MATLAB release
%   archive it is in loadkvf/source/, with the module's sources, and the
%   modules go to loadkvf/. BUILD_LOADKVF(FOLDER) puts them into FOLDER.
%
%   MATLAB needs a C++17 compiler set up for MEX (mex -setup C++):
%   Microsoft Visual C++ or MinGW-w64 with GCC 7 or later (MATLAB's own
%   from R2023a; R2018b to R2022b install GCC 6.3) on Windows, GCC 7 or
%   later on Linux, Xcode's Clang on macOS; Microsoft Visual C++ from
%   Visual Studio 2017 version 15.7. The C++17 flags are chosen for the
%   selected compiler; an older GCC or Visual Studio stops the build with an
%   error (Ombrix:build_loadkvf:compilerTooOld) that names the prebuilt
%   module of the release archive. On Linux, libstdc++
%   is linked into the module, since MATLAB loads an older one of its own.
%   Octave builds with its own mkoctfile and adds the adapter that provides
%   the host operations the module calls on Octave's MEX API.
%
%   When it is done it prints where the module is and a line to try, and
%   in MATLAB on Linux the newest glibc version the module needs (read with
%   objdump, when it is there).
%
%   See also LOADKVF, MEX.

[root, helpFolder] = source_folders (fileparts (mfilename ('fullpath')));
if nargin < 1
    outputFolder = helpFolder;
end
% Every source of the module, whatever files the folders hold, but the entry
% point of kvfinfo; kvfinfo is built from the same sources with its own entry
% point (mexFunction) in place of loadkvf's.
sources = [sources_under(fullfile (root, 'reader')), sources_in(root, {'gateway', 'parallel'})];
kvfinfoEntry = fullfile (root, 'gateway', 'kvfinfo_entry.cpp');
writekvfEntry = fullfile (root, 'gateway', 'writekvf_entry.cpp');
sources = sources(~strcmp (sources, kvfinfoEntry) & ~strcmp (sources, writekvfEntry));
kvfinfoSources = [sources(~strcmp (sources, fullfile (root, 'gateway', 'mex_entry.cpp'))), {kvfinfoEntry}];
writekvfSources = [sources(~strcmp (sources, fullfile (root, 'gateway', 'mex_entry.cpp'))), ...
                   sources_in(root, {'writer'}), {writekvfEntry}];
include = ['-I' root];

if exist ('OCTAVE_VERSION', 'builtin')
    % Octave holds text as UTF-8: the gateway takes the file name that way.
    adapter = fullfile (root, 'hosts', 'octave', 'octave_adapter.cpp');
    sources{end + 1} = adapter;
    kvfinfoSources{end + 1} = adapter;
    writekvfSources{end + 1} = adapter;
    oldFlags = getenv ('CXXFLAGS');
    restoreFlags = onCleanup (@() setenv ('CXXFLAGS', oldFlags));
    setenv ('CXXFLAGS', '-std=c++17 -O2 -Wall -Wextra');
    module = fullfile (outputFolder, 'loadkvf.mex');
    mex (include, '-DLOADKVF_HOST_OCTAVE', '-o', module, sources{:});
    kvfinfoModule = fullfile (outputFolder, 'kvfinfo.mex');
    mex (include, '-DLOADKVF_HOST_OCTAVE', '-o', kvfinfoModule, kvfinfoSources{:});
    writekvfModule = fullfile (outputFolder, 'writekvf.mex');
    mex (include, '-DLOADKVF_HOST_OCTAVE', '-o', writekvfModule, writekvfSources{:});
else
    compiler = mex.getCompilerConfigurations ('C++', 'Selected');
    if isempty (compiler)
        error ('Ombrix:build_loadkvf:noCompiler', ...
               'No C++ compiler is set up for MEX: run "mex -setup C++" first.');
    end
    kind = compiler_kind (compiler(1));
    stop_if_too_old (compiler(1), kind, root);
    flags = cxx17_flags (compiler(1), kind);
    % The module calls the 32-bit-compatible (_700) entry points of libmx,
    % and mxCreateUninitNumericMatrix, which has no other.
    mex ('-compatibleArrayDims', flags{:}, include, '-outdir', outputFolder, ...
         '-output', 'loadkvf', sources{:});
    module = fullfile (outputFolder, ['loadkvf.' mexext]);
    mex ('-compatibleArrayDims', flags{:}, include, '-outdir', outputFolder, ...
         '-output', 'kvfinfo', kvfinfoSources{:});
    kvfinfoModule = fullfile (outputFolder, ['kvfinfo.' mexext]);
    mex ('-compatibleArrayDims', flags{:}, include, '-outdir', outputFolder, ...
         '-output', 'writekvf', writekvfSources{:});
    writekvfModule = fullfile (outputFolder, ['writekvf.' mexext]);
end
fprintf ('built %s\nbuilt %s\nbuilt %s\n', module, kvfinfoModule, writekvfModule);
if ~exist ('OCTAVE_VERSION', 'builtin') && isunix && ~ismac
    print_glibc_needed (module);
end
% The example: examples/ of the checkout, or beside the archive's help texts.
if exist (fullfile (root, 'examples', 'example.kvf'), 'file') == 2
    example = sprintf ('fullfile(%s, ''examples'', ''example.kvf'')', quoted (root));
else
    example = quoted (fullfile (helpFolder, 'example.kvf'));
end
fprintf ('to try it:\n  addpath(%s); s = loadkvf(%s)\n', quoted (outputFolder), example);
end

function [root, helpFolder] = source_folders (here)
% Where the sources (reader/, gateway/, ...) and the help texts are: in the
% MATLAB archive's source/ the sources are beside this file and the help
% texts in the folder above; in the checkout's matlab/ the help texts are
% beside it and the sources in the folders beside matlab/.
if exist (fullfile (here, 'reader'), 'dir') == 7
    root = here;
    helpFolder = fileparts (here);
else
    root = fileparts (here);
    helpFolder = here;
end
end

function sources = sources_under (folder)
% The .cpp files under the folder, its rooms (subfolders) too, in the order
% of their paths.
sources = {};
found = dir (folder);
for n = 1:numel (found)
    name = found(n).name;
    if found(n).isdir && ~any (strcmp (name, {'.', '..'}))
        sources = [sources, sources_under(fullfile (folder, name))];
    elseif ~found(n).isdir && numel (name) > 4 && strcmp (name(end - 3:end), '.cpp')
        sources{end + 1} = fullfile (folder, name);
    end
end
sources = sort (sources);
end

function sources = sources_in (root, folders)
% The .cpp files of the folders (not of their subfolders), each folder's in
% name order.
sources = {};
for k = 1:numel (folders)
    found = dir (fullfile (root, folders{k}, '*.cpp'));
    names = sort ({found.name});
    for n = 1:numel (names)
        sources{end + 1} = fullfile (root, folders{k}, names{n});
    end
end
end

function stop_if_too_old (compiler, kind, root)
% The sources need C++17: GCC 7 or later (std::optional, std::clamp, ...),
% or Visual Studio 2017 version 15.7 or later (/std:c++17). MATLAB installs
% MinGW-w64 with GCC 6.3 for R2018b to R2022b (8.1 from R2023a); such a
% compiler would stop with pages of errors, so this says why first. mex
% gives Visual Studio's version as its year's major number (2015: 14.0,
% 2017: 15.0) without the update, so a Visual Studio 2017 before 15.7 is
% stopped by the sources themselves (gateway/module_host.h).
version = compiler_version (compiler);
switch kind
    case {'mingw', 'gcc'}
        oldest = 7;
        needs = 'GCC 7 or later';
        named = 'GCC ';
    case 'msvc'
        oldest = 15;
        needs = 'Visual Studio 2017 version 15.7 or later';
        named = 'version ';
    otherwise
        return
end
if isempty (version) || version(1) >= oldest
    return
end
shown = [named char(compiler.Version)];
if strcmp (kind, 'gcc')
    module = 'loadkvf.mexa64';
else
    module = 'loadkvf.mexw64';
end
error ('Ombrix:build_loadkvf:compilerTooOld', ...
       ['The selected compiler, %s, is %s; the loadkvf sources need %s (C++17). ' ...
        'Use the prebuilt %s from the release archive %s, or set up a newer compiler with "mex -setup C++".'], ...
       compiler.Name, shown, needs, module, release_archive_name (root));
end

function version = compiler_version (compiler)
% The numbers of the compiler's Version field ('6.3', '8.1.0'), as
% mex.getCompilerConfigurations reports it; empty when it says none.
try
    text = char (compiler.Version);
catch
    text = '';
end
numbers = regexp (text, '\d+', 'match');
version = zeros (1, numel (numbers));
for k = 1:numel (numbers)
    version(k) = str2double (numbers{k});
end
end

function name = release_archive_name (root)
% loadkvf-VERSION-matlab.zip, with the version of these sources when known.
version = 'VERSION';
versionFile = fullfile (root, 'VERSION');
if exist (versionFile, 'file') == 2
    version = strtrim (fileread (versionFile));
end
name = ['loadkvf-' version '-matlab.zip'];
end

function flags = cxx17_flags (compiler, kind)
% The mex arguments that make the selected compiler take C++17 (and, where
% the compiler needs telling, std::thread: large blocks are read on several
% threads). No warning is turned into an error: a newer compiler's new
% warning must not stop a build.
switch kind
    case 'msvc'
        flags = {'COMPFLAGS=$COMPFLAGS /std:c++17'};
    case 'mingw'
        % MATLAB's MinGW-w64 (GCC 8.1 from R2023a) reads CXXFLAGS and
        % defaults to C++14; its posix thread runtime is linked without
        % asking, and the module needs no -lstdc++fs since it does not use
        % <filesystem>.
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17'};
    case 'gcc'
        % libstdc++ linked in: MATLAB loads its own, older libstdc++ first,
        % and a module that needs a newer one (GLIBCXX_3.4.30 from GCC 12)
        % does not load. libgcc stays shared, as MATLAB has it. The module
        % keeps itself loaded with dlopen, which glibc before 2.34 has in
        % libdl (MATLAB's mex links with --no-undefined).
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -pthread', 'LDFLAGS=$LDFLAGS -pthread -static-libstdc++', ...
                 'LINKLIBS=$LINKLIBS -ldl'};
    case 'clang'
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17'};
    otherwise
        warning ('Ombrix:build_loadkvf:unknownCompiler', ...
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

function print_glibc_needed (module)
% The newest glibc symbol version the module needs: a MATLAB on a system
% with an older glibc does not load it.
[status, ~] = system ('command -v objdump');
if status ~= 0
    fprintf ('objdump not found: cannot tell which glibc %s needs (install binutils to see it)\n', module);
    return
end
% MATLAB's own libraries on LD_LIBRARY_PATH must not reach objdump.
[status, table] = system (['env -u LD_LIBRARY_PATH objdump -T ' shell_quoted(module)]);
if status ~= 0
    fprintf ('objdump could not read %s: cannot tell which glibc it needs\n', module);
    return
end
names = unique (regexp (table, 'GLIBC_[0-9.]*[0-9]', 'match'));
if isempty (names)
    fprintf ('%s needs no versioned glibc symbol\n', module);
    return
end
% Compared number by number: 2.17 is newer than 2.5.
numbers = zeros (numel (names), 3);
for k = 1:numel (names)
    parts = str2double (regexp (names{k}, '\d+', 'match'));
    numbers(k, 1:numel (parts)) = parts;
end
[~, order] = sortrows (numbers);
newest = names{order(end)};
fprintf ('%s needs glibc %s or later (%s, its newest glibc symbol version)\n', ...
         module, newest(7:end), newest);
end

function text = shell_quoted (name)
text = ['''' strrep(name, '''', '''\''''') ''''];
end

function text = quoted (folder)
% The folder as a quoted MATLAB text that can be pasted.
text = ['''' strrep(folder, '''', '''''') ''''];
end
