classdef mex
  % Test double of MATLAB's mex for build_loadkvf: records each call's
  % arguments (and CXXFLAGS as they were) and compiles nothing: when the
  % test gave a file as the module, it is copied to where mex puts the
  % module; mex.getCompilerConfigurations gives the compiler the test
  % selected. The state is the global loadkvf_build_double (see
  % build_double_reset).
  methods
    function obj = mex (varargin)
      global loadkvf_build_double
      loadkvf_build_double.calls{end + 1} = varargin;
      loadkvf_build_double.cxxflags{end + 1} = getenv ("CXXFLAGS");
      if (! isempty (loadkvf_build_double.module_file))
        outdir = varargin{find (strcmp (varargin, "-outdir")) + 1};
        output = varargin{find (strcmp (varargin, "-output")) + 1};
        mex.copy_bytes (loadkvf_build_double.module_file, fullfile (outdir, [output "." mexext()]));
      end
    end
  end
  methods (Static)
    % Octave's copyfile runs cp, which a test that empties PATH has not.
    function copy_bytes (source, target)
      in = fopen (source, "rb");
      bytes = fread (in, Inf, "*uint8");
      fclose (in);
      out = fopen (target, "wb");
      fwrite (out, bytes);
      fclose (out);
    end

    function compiler = getCompilerConfigurations (varargin)
      global loadkvf_build_double
      loadkvf_build_double.configuration_queries{end + 1} = varargin;
      compiler = loadkvf_build_double.compiler;
    end
  end
end
