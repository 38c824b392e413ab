function injector_write_run (name)
  % One run of writekvf's allocation sweep: writekvf over an older file
  % under the injector (the only call it counts is the first), how it ended
  % and what it left (the file old or new and whole, no temporary file),
  % then a plain call that must write the file, and an allocation of
  % Octave's own.
  [image, raw, comment] = injector_file ();
  old = "P2\n#old\n1 1\n5\n";
  fid = fopen (name, "w");
  fputs (fid, old);
  fclose (fid);
  written = @() writekvf (name, image, cellfun (@(c) c(1:end-1), comment, "UniformOutput", false), raw);
  try
    written ();
    printf ("first: %s\n", outcome_of (name, image, raw, comment));
  catch err
    printf ("first: error %s|%s\n", err.identifier, strrep (err.message, "\n", " "));
    if (! strcmp (fileread (name), old))
      printf ("first: WRONG the file changed though the call failed\n");
    end
  end
  [folder, file, extension] = fileparts (name);
  listing = dir (folder);
  if (! isequal (sort ({listing.name}), sort ({".", "..", [file extension]})))
    printf ("first: WRONG left %s\n", strjoin (setdiff ({listing.name}, {".", "..", [file extension]}), ", "));
  end
  written ();
  printf ("second: %s\n", outcome_of (name, image, raw, comment));
  x = ones (1000);
  printf ("octave: %s\n", merge (sum (x(:)) == 1e6, "reads on", "WRONG"));
end

function text = outcome_of (name, image, raw, comment)
  s = loadkvf (name);
  if (isequal (s.image, image) && isequal (s.raw, raw) && isequal (s.comment, comment))
    text = "correct";
  else
    text = "WRONG the file does not read back";
  end
end
