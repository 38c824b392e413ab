#!/usr/bin/env python3
"""The checks of check_matlab_code.py, each on a small M-file that has the
fault and on one that has none of it."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KNOWN = os.path.join(HERE, "matlab_r2015a_functions.txt")

# (what the file holds, a text of the finding expected; None for no finding)
CASES = [
    ("x = \"text\";", "double-quoted text"),
    ("x = 1; # note", "'#' starts a comment"),
    ("if x != 1\nend", "'!='"),
    ("y = !x;", "'!'"),
    ("x++;", "'++' or '--'"),
    ("x += 1;", "assignment operator"),
    ("y = x ** 2;", "'**'"),
    ("unwind_protect\n  x = 1;\nunwind_protect_cleanup\nend_unwind_protect", "'unwind_protect' is Octave's"),
    ("if x\nendif", "'endif' is Octave's"),
    ("s = loadkvf2('a').image;", "indexed"),
    ("a = [fileparts (x) 'b'];", "two elements"),
    ("c = {numel (x)};", "two elements"),
    ("fflush (stdout);", "calls fflush"),
    ("x = newline;", "calls newline"),
    ("%   s = loadkvf('x.kvf').image", "help text indexes"),
    ("if ~exist ('OCTAVE_VERSION', 'builtin')\n  fflush (1);\nend", "calls fflush"),
    ("if exist ('OCTAVE_VERSION', 'builtin') && x\n  y = 1;\nelse\n  puts ('a');\nend", "calls puts"),
    # what MATLAB takes
    ("if exist ('OCTAVE_VERSION', 'builtin')\n  fflush (stdout);\nelse\n  x = 1;\nend", None),
    ("if ~exist ('OCTAVE_VERSION', 'builtin')\n  x = 1;\nelse\n  fflush (stdout);\nend", None),
    ("a = [fileparts(x) 'b' x' 'c'];", None),
    ("x = v(end + 1:numel (v));", None),
    ("c = s{max (1, 2)};", None),
    ("n = listing(1).bytes;", None),
    ("t = 'it''s \"quoted\" # % ++';", None),
    ("f = java.io.File (x);", None),
]


def findings_of(text):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sample_function.m")
        with open(path, "w", encoding="utf-8") as out:
            out.write("function sample_function (x, v, s, listing)\n" + text + "\nend\n")
        run = subprocess.run([sys.executable, os.path.join(HERE, "check_matlab_code.py"), KNOWN, path],
                             capture_output=True, text=True)
        return run.returncode, run.stdout


def main():
    failures = 0
    for text, expected in CASES:
        status, output = findings_of(text)
        found = [line for line in output.splitlines() if line.startswith("/")]
        if expected is None:
            ok = status == 0 and not found
        else:
            ok = status == 1 and any(expected in line for line in found)
        if not ok:
            failures += 1
            print(f"FAIL: {text!r}: expected {expected!r}, got exit {status}:\n{output}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
