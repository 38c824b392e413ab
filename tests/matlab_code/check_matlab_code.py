#!/usr/bin/env python3
"""Checks M-files for what MATLAB R2015a, the oldest MATLAB the toolbox runs
in, refuses or lacks, outside the %! test blocks that only Octave runs:

  - Octave's own syntax: double-quoted strings (text only from R2017a, and
    another kind of text there), '#' comments, '!' and '!=', '++', '--',
    '+=' and the like, '**', unwind_protect, endif, endfunction and the
    other end words, and a call's result indexed (f(x).field, f(x)(k));
  - inside [ ] and { }, a space between a name and its '(' (MATLAB takes
    them as two elements);
  - calls of functions that MATLAB R2015a does not document: every name the
    code uses that is not a variable, a parameter, a local function or one
    of the files checked must be in the list of MATLAB functions
    (matlab_r2015a_functions.txt, each checked against R2015a's reference).

  check_matlab_code.py FUNCTIONS_LIST FILE_OR_FOLDER...
  check_matlab_code.py --examples FUNCTIONS_LIST MARKDOWN_FILE_OR_FOLDER...
      the ```matlab blocks of Markdown files, for the syntax alone (examples
      may call functions of later releases or toolboxes).

Prints each finding as FILE:LINE: what; exits 1 when there is one.
"""
import os
import re
import sys

KEYWORDS = {"if", "else", "elseif", "end", "for", "while", "switch", "case", "otherwise", "try", "catch",
            "function", "return", "break", "continue", "global", "persistent", "parfor", "spmd"}
OCTAVE_WORDS = {"unwind_protect", "unwind_protect_cleanup", "end_unwind_protect", "endif", "endfunction",
                "endwhile", "endfor", "endswitch", "end_try_catch", "endparfor", "until", "do"}
IDENTIFIER = re.compile(r"[A-Za-z][A-Za-z0-9_]*")
# A call of a function of the toolbox or of the image functions, its result
# indexed, in help text and other comments, and the comments of examples.
CALL_INDEXED = re.compile(r"\b(loadkvf|kvfinfo|writekvf|kvfformat|imread|imfinfo|imformats)\s*"
                          r"\([^()]*\)\s*(\.[A-Za-z]|\()")


def strip_line(line, in_block_comment):
    """The line's code with strings replaced by '' and comments removed,
    the findings of its text, and whether a %{ block comment goes on."""
    stripped = line.strip()
    if in_block_comment:
        return "", [], stripped != "%}"
    if stripped == "%{":
        return "", [], True
    findings = []
    code = []
    i = 0
    previous = ""   # the last character of code that is not a blank
    while i < len(line):
        c = line[i]
        if c == "%":
            break
        if c == "#":
            findings.append("'#' starts a comment only in Octave")
            break
        if line.startswith("...", i):
            break   # the rest of the line is a comment
        if c == '"':
            findings.append("double-quoted text (R2015a has none)")
            end = line.find('"', i + 1)
            code.append("''")
            i = len(line) if end < 0 else end + 1
            previous = "'"
            continue
        # A quote right after a name, a closing bracket, a dot or a quote
        # transposes; elsewhere it starts text.
        if c == "'" and not (previous.isalnum() or previous in "_)]}.'"):
            j = i + 1
            while j < len(line):
                if line[j] == "'":
                    if line.startswith("''", j):
                        j += 2
                        continue
                    break
                j += 1
            code.append("''")
            i = j + 1
            previous = "'"
            continue
        code.append(c)
        previous = c
        i += 1
    return "".join(code), findings, False


def syntax_findings(code, defined):
    """What MATLAB refuses in a line's code; DEFINED, the names that are
    variables there."""
    findings = []
    for pattern, what in [(r"!=", "'!=' (MATLAB has '~=')"), (r"!(?!=)", "'!' (MATLAB has '~')"),
                          (r"\+\+|--", "'++' or '--'"), (r"[-+*/^|&]=(?!=)", "an assignment operator such as '+='"),
                          (r"\*\*", "'**' (MATLAB has '^')")]:
        if re.search(pattern, code):
            findings.append(what + " is Octave's")
    for word in IDENTIFIER.findall(code):
        if word in OCTAVE_WORDS:
            findings.append(f"'{word}' is Octave's")
    for match in re.finditer(r"(?<![.\w])([A-Za-z]\w*)\s*\([^()]*\)\s*(\.[A-Za-z]|\()", code):
        if match.group(1) not in defined:
            findings.append(f"the result of a call of {match.group(1)} indexed (f(x).field or f(x)(k)): "
                            "give the result a name first")
    # The brackets open at each point: '[' and a '{' that is no index make
    # elements; '(' and an index's '{' do not.
    open_brackets = []
    for match in re.finditer(r"[\[\](){}]|[A-Za-z]\w*\s+\(|[\w)}\]]\{", code):
        token = match.group()
        if token.endswith("{") and len(token) == 2:
            open_brackets.append("(")   # an index: name{...}
        elif token in "[{(":
            open_brackets.append(token)
        elif token in "]})":
            if open_brackets:
                open_brackets.pop()
        else:
            if open_brackets and open_brackets[-1] in "[{" and token.split()[0] not in KEYWORDS:
                findings.append(f"'{token}' inside [ ] or {{ }}: MATLAB takes the name and '(' as two elements")
            open_brackets.append("(")
    return findings


OPENERS = {"if", "for", "parfor", "while", "switch", "try", "function", "spmd"}
OCTAVE_TEST = re.compile(r"^\s*if\s+(~\s*)?exist\s*\(\s*'OCTAVE_VERSION'\s*,\s*'builtin'\s*\)\s*(&&.*)?$")


def statements(code):
    """The statements of a line's code, split at ',' and ';' outside brackets."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(code):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c in ",;" and depth == 0:
            parts.append(code[start:i])
            start = i + 1
    parts.append(code[start:])
    return [part.strip() for part in parts if part.strip()]


def code_lines(path):
    """(line number, line, code, findings, octave_only) of each line outside
    %! blocks: its code without strings and comments, the findings of its
    text, and whether it stands where only Octave runs, in the branch of
    if exist('OCTAVE_VERSION', 'builtin') (or the else of its negation)."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    in_block = False
    blocks = []   # for each open block: [keyword, Octave-only now, Octave-only in its else]
    for number, line in enumerate(lines, 1):
        if line.startswith("%!"):
            continue
        code, findings, in_block = strip_line(line, in_block)
        raw_test = OCTAVE_TEST.match(line.split("%")[0].rstrip()) if "OCTAVE_VERSION" in line else None
        # An else or elseif starts its branch on its own line (its condition
        # is the branch's); an if's condition stands before its branch.
        words = [(IDENTIFIER.match(statement) or re.match("", "")).group() for statement in statements(code)]
        for word in words:
            if word in ("else", "elseif") and blocks:
                blocks[-1][1] = blocks[-1][2] if word == "else" else False
        octave_only = any(block[1] for block in blocks)
        for word in words:
            if word in OPENERS:
                if word == "if" and raw_test:
                    negated, more = bool(raw_test.group(1)), bool(raw_test.group(2))
                    blocks.append([word, not negated, negated and not more])
                else:
                    blocks.append([word, False, False])
            elif word == "end" and blocks:
                blocks.pop()
        yield number, line, code, findings, octave_only


def names_defined(path):
    """The names a file gives a value: variables, parameters, outputs,
    loop variables, global names and its functions."""
    defined = set()
    for _, _, code, _, _ in code_lines(path):
        declaration = re.match(r"\s*function\s+(.*)", code)
        if declaration:
            defined.update(IDENTIFIER.findall(declaration.group(1)))
            continue
        loop = re.match(r"\s*(?:par)?for\s+([A-Za-z]\w*)", code)
        if loop:
            defined.add(loop.group(1))
        shared = re.match(r"\s*(?:global|persistent)\s+(.*)", code)
        if shared:
            defined.update(IDENTIFIER.findall(shared.group(1)))
        for statement in re.split(r"[;,](?![^\[]*\])", code):
            target = re.match(r"\s*(\[[^\]]*\]|[A-Za-z]\w*)[^=]*?(?<![=~<>])=(?!=)", statement)
            if target:
                if target.group(1).startswith("["):
                    defined.update(IDENTIFIER.findall(target.group(1)))
                else:
                    defined.add(target.group(1))
    return defined


def used_names(code):
    """The names a line's code uses, dotted where a name is followed by
    fields ('java.io.File', 'mex.getCompilerConfigurations'), without the
    fields of a variable."""
    for match in re.finditer(r"(?<![.\w])([A-Za-z]\w*(?:\s*\.\s*[A-Za-z]\w*)*)", code):
        yield re.sub(r"\s+", "", match.group(1))


def check_file(path, known, own_functions):
    findings = []
    defined = names_defined(path) | own_functions
    for number, line, code, line_findings, octave_only in code_lines(path):
        findings += [(number, what) for what in line_findings + syntax_findings(code, defined)]
        if line.lstrip().startswith("%") and CALL_INDEXED.search(line):
            findings.append((number, "the help text indexes a call's result (Octave-only syntax)"))
        if octave_only:
            continue
        for name in used_names(code):
            parts = name.split(".")
            if parts[0] in defined or parts[0] in KEYWORDS:
                continue
            if name in known or parts[0] in known:
                continue
            # a dotted name is known when one of its leading parts is listed
            if any(".".join(parts[:k]) in known for k in range(2, len(parts) + 1)):
                continue
            findings.append((number, f"calls {name}, which is not among MATLAB R2015a's functions"))
    return [f"{path}:{number}: {what}" for number, what in findings]


def files_of(paths, extension):
    """The files named, and those with the extension in the folders named."""
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.endswith(extension):
                        yield os.path.join(folder, name)
        else:
            yield path


def markdown_examples(path):
    """(line number, line) of the lines of ```matlab blocks."""
    inside = False
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source.read().split("\n"), 1):
            if line.startswith("```"):
                inside = line.strip() == "```matlab"
                continue
            if inside:
                yield number, line


def read_known(path):
    with open(path, encoding="utf-8") as source:
        return {line.split()[0] for line in source if line.strip() and not line.startswith("#")}


def main(arguments):
    examples = arguments[:1] == ["--examples"]
    if examples:
        arguments = arguments[1:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    known = read_known(arguments[0])
    findings = []
    if examples:
        for path in files_of(arguments[1:], ".md"):
            lines = list(markdown_examples(path))
            codes = [(number, strip_line(line, False)) for number, line in lines]
            defined = set()
            for _, (code, _, _) in codes:
                for statement in statements(code):
                    target = re.match(r"(\[[^\]]*\]|[A-Za-z]\w*)[^=]*?(?<![=~<>])=(?!=)", statement)
                    if target:
                        defined.update(IDENTIFIER.findall(target.group(1)))
            for (_, line), (number, (code, line_findings, _)) in zip(lines, codes):
                found = line_findings + syntax_findings(code, defined)
                if not found and CALL_INDEXED.search(line):
                    found.append("a comment indexes a call's result (Octave-only syntax)")
                findings += [f"{path}:{number}: {what}" for what in found]
    else:
        files = list(files_of(arguments[1:], ".m"))
        own_functions = {os.path.splitext(os.path.basename(path))[0] for path in files}
        for path in files:
            findings += check_file(path, known, own_functions)
        print(f"checked {len(files)} M-files: {', '.join(sorted(own_functions))}")
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
