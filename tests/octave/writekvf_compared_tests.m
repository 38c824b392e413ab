function writekvf_compared_tests (case_name)
  % The writekvf module against the M-file writer it replaces
  % (writekvf_m_file.m): on a table of inputs both write the same bytes,
  % which loadkvf reads back as written, and on a table of mistakes both
  % raise the same error with the same message.
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  assert (strcmp (which ("writekvf"), fullfile (fileparts (which ("loadkvf")), ["writekvf." mexext])), ...
          "writekvf is not the module: %s", which ("writekvf"));
  feval (["check_" case_name], folder);
  printf ("%s: passed\n", case_name);
end

function check_the_same_bytes_as_the_m_file (folder)
  module_file = fullfile (folder, "module.kvf");
  m_file = fullfile (folder, "m-file.kvf");
  edges = [0, 10 .^ (0:9) - 1, 10 .^ (0:9), 2147483647];
  edges = [edges, -edges(2:end), -2147483648];
  longest = repmat ("x", 1, 1021);
  ramp = reshape (0:4095, 64, 64)';
  cases = {
    % arguments after the file name
    {5}
    {-0}
    {[1 2 3; -4 5 6], {" first", "second\n"}, [7; 8]}
    {edges}
    {edges'}
    {reshape(edges, 4, [])}
    {ramp, {" a ramp"}}
    {ramp', {}, ramp}
    {mod(reshape(0:99999, 250, 400) * 7919, 2000003) - 1000000}
    {int8([-128 127; 0 -1])}
    {uint8([0 255])}
    {int16([-32768 32767])}
    {uint16(65535)}
    {int32([-2147483648 2147483647])}
    {uint32([0 2147483647])}
    {int64([-2147483648; 2147483647])}
    {uint64(42)}
    {single([3 -4; 5 16777216])}
    {logical([1 0 1; 0 1 0])}
    {sparse([0 3; 4 0])}
    {sparse(logical([1 0; 0 1]))}
    {[16777217 -16777219]}
    {1, "a char row vector is one comment"}
    {1, ""}
    {1, {}}
    {1, cell(0, 1)}
    {1, {""}}
    {1, {"", "\n", "a", "b\n"}}
    {1, {"one"; "column"}}
    {1, {"%d %s \\n 100%", "# hash and\ttab", "a\rb"}}
    {1, {"bild-\xC3\xBC-\xE7\x94\xBB"}}
    {1, {longest}}
    {1, {[longest "\n"]}}
    {1, {" raw"}, []}
    {1, {" raw"}, zeros(0, 5)}
    {1, {" raw"}, zeros(3, 0)}
    {1, {" raw"}, 4095}
    {[1 2], {}, uint8([1 2; 3 4])}
  };
  for k = 1:numel (cases)
    writekvf (module_file, cases{k}{:});
    writekvf_m_file (m_file, cases{k}{:});
    written = file_bytes (module_file);
    assert (strcmp (written, file_bytes (m_file)), "case %d: the module's bytes differ from the M-file's", k);
    s = loadkvf (module_file);
    image = double (full (cases{k}{1}));
    assert (isequal (s.image, double (single (image))), "case %d does not read back", k);
    if (numel (cases{k}) >= 3)
      assert (isequal (size (s.raw), size (cases{k}{3})), "case %d: the raw block's shape", k);
    end
  end
  listing = dir (folder);
  assert (sort ({listing.name}), {".", "..", "m-file.kvf", "module.kvf"});
  printf ("%d cases written alike\n", numel (cases));
end

function check_the_same_errors_as_the_m_file (folder)
  name = fullfile (folder, "a.kvf");
  ok = [1 2];
  taken = fullfile (folder, "taken");
  mkdir (taken);
  cases = {
    {name}
    {5, ok}
    {"", ok}
    {[name; name], ok}
    {{name}, ok}
    {magic(3), "x.kvf"}
    {true, "x.kvf"}
    {name, "text"}
    {name, {1}}
    {name, [1 2i]}
    {name, ones(2, 2, 2)}
    {name, ones(4, 4, 3)}
    {name, uint8(ones(4, 4, 3))}
    {name, struct("a", 1)}
    {name, ok, {}, ones(1, 1, 2)}
    {name, sparse(2147483648, 1)}
    {name, []}
    {name, zeros(0, 3)}
    {name, [1 2.5]}
    {name, [1 NaN]}
    {name, -Inf}
    {name, [2147483648 0.5]}
    {name, rand(2)}
    {name, ok, {}, 0.5}
    {name, 2147483648}
    {name, -2147483649}
    {name, uint32(4294967295)}
    {name, ok, {}, int64(-2147483649)}
    {name, ok, 5}
    {name, ok, {"a", 5}}
    {name, ok, ["ab"; "cd"]}
    {name, ok, {{"nested"}}}
    {name, ok, {"two\nlines"}}
    {name, ok, {"ok", "\nfirst"}}
    {name, ok, {"ends in CR\r"}}
    {name, ok, {"ends in CRLF\r\n"}}
    {name, ok, {"two newlines\n\n"}}
    {name, ok, {["a" char(0) "b"]}}
    {name, ok, {repmat("x", 1, 1022)}}
    {name, ok, {[repmat("x", 1, 1020) "\xC3\xBC"]}}
    {taken, ok}
    {fullfile(folder, [repmat("n", 1, 300) ".kvf"]), ok}
  };
  for k = 1:numel (cases)
    [module_identifier, module_message] = error_of (@() writekvf (cases{k}{:}));
    [m_file_identifier, m_file_message] = error_of (@() writekvf_m_file (cases{k}{:}));
    assert (! isempty (m_file_identifier), "case %d: the M-file raised no error", k);
    assert (strcmp (module_identifier, m_file_identifier), "case %d: %s, the M-file %s", ...
            k, module_identifier, m_file_identifier);
    % Octave puts the MEX function's name before its message.
    assert (strcmp (module_message, ["writekvf: " m_file_message]), "case %d: %s\nthe M-file: %s", ...
            k, module_message, m_file_message);
  end
  % A missing folder: the M-file's tempname falls back to the system's
  % temporary folder, so its message is the failed rename's; the module's
  % says what is missing.
  missing = fullfile (folder, "missing", "a.kvf");
  [module_identifier, module_message] = error_of (@() writekvf (missing, ok));
  assert (strcmp (module_identifier, error_of (@() writekvf_m_file (missing, ok))));
  assert (strcmp (module_message, sprintf ("writekvf: cannot write %s: its folder %s does not exist", ...
                                           missing, fileparts (missing))), module_message);
  listing = dir (folder);
  assert (sort ({listing.name}), {".", "..", "taken"});
  printf ("%d mistakes raised alike\n", numel (cases) + 1);
end

function [identifier, message] = error_of (call)
  identifier = "";
  message = "";
  try
    call ();
  catch err
    identifier = err.identifier;
    message = err.message;
  end
end
