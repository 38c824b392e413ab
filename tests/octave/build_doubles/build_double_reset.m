function build_double_reset (host, platform, compiler, module_file)
  % Sets up the test doubles of this folder: HOST is "matlab" (MATLAB
  % played, as play_matlab of ../as_matlab, which must be on: OCTAVE_VERSION
  % hidden from exist, and the functions MATLAB lacks failing) or "octave";
  % PLATFORM "windows", "linux" or "mac", as ispc, isunix, ismac and mexext
  % tell it; COMPILER what mex.getCompilerConfigurations('C++', 'Selected')
  % gives ([] for none); MODULE_FILE, when given, the file that mex leaves
  % as the module.
  global loadkvf_build_double loadkvf_as_matlab
  assert (isstruct (loadkvf_as_matlab), "play_matlab first: the doubles play MATLAB through it");
  loadkvf_as_matlab.playing = strcmp (host, "matlab");
  if (nargin < 4)
    module_file = "";
  end
  loadkvf_build_double = struct ("host", host, "platform", platform, "compiler", compiler);
  loadkvf_build_double.module_file = module_file;
  loadkvf_build_double.calls = {};
  loadkvf_build_double.cxxflags = {};
  loadkvf_build_double.configuration_queries = {};
end
