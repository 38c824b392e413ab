classdef mex
  % Test double of MATLAB's mex for build_loadkvf: records each call's
  % arguments (and CXXFLAGS as they were) and builds nothing;
  % mex.getCompilerConfigurations gives the compiler the test selected.
  % The state is the global loadkvf_build_double (see build_double_reset).
  methods
    function obj = mex (varargin)
      global loadkvf_build_double
      loadkvf_build_double.calls{end + 1} = varargin;
      loadkvf_build_double.cxxflags{end + 1} = getenv ("CXXFLAGS");
    end
  end
  methods (Static)
    function compiler = getCompilerConfigurations (varargin)
      global loadkvf_build_double
      loadkvf_build_double.configuration_queries{end + 1} = varargin;
      compiler = loadkvf_build_double.compiler;
    end
  end
end
