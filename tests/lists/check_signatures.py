"""The tab completion of matlab/functionSignatures.json against the functions.

    check_signatures.py MATLAB_FOLDER

Every key but "_schemaVersion" names an M-file of the folder; the JSON holds
no key twice; an input list names, in order, the leading arguments of the
function's own line (a function of varargin takes any names); every input has
a name, a kind and a type. Prints a line for each function; exits 1 on a
failure.
"""
import json
import os
import re
import sys


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    repeated = sorted({key for key in keys if keys.count(key) > 1})
    if repeated:
        raise ValueError("keys given twice: " + ", ".join(repeated))
    return dict(pairs)


def declared_arguments(m_file, name):
    with open(m_file, encoding="utf-8") as text:
        first = text.readline()
    match = re.match(r"\s*function\s+(?:.*=\s*)?" + re.escape(name) + r"\s*(?:\((.*)\))?", first)
    if not match:
        return None
    return [argument.strip() for argument in (match.group(1) or "").split(",") if argument.strip()]


def main(folder):
    failures = []
    with open(os.path.join(folder, "functionSignatures.json"), encoding="utf-8") as text:
        signatures = json.load(text, object_pairs_hook=no_duplicates)
    if "_schemaVersion" not in signatures:
        failures.append("no _schemaVersion")
    for name, signature in signatures.items():
        if name == "_schemaVersion":
            continue
        m_file = os.path.join(folder, name + ".m")
        if not os.path.isfile(m_file):
            failures.append(f"{name}: no {name}.m in {folder}")
            continue
        arguments = declared_arguments(m_file, name)
        if arguments is None:
            failures.append(f"{name}: {name}.m does not begin with the function {name}")
            continue
        inputs = signature.get("inputs", [])
        given = [entry.get("name") for entry in inputs]
        for entry in inputs:
            missing = [field for field in ("name", "kind", "type") if field not in entry]
            if missing:
                failures.append(f"{name}: input {entry.get('name')} has no {', '.join(missing)}")
        if arguments != ["varargin"] and given != arguments[: len(given)]:
            failures.append(f"{name}: inputs {given}, the function takes {arguments}")
        print(f"ok   {name}: inputs {given}, the function takes {arguments}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
