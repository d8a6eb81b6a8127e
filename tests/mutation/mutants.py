#!/usr/bin/env python3
"""Single-operator mutants of one C++ source file, in a seeded order.

  mutants.py FILE SEED OUTDIR

Writes OUTDIR/NNNN.cc, one mutant each, and OUTDIR/list.txt, one line per
mutant: its number, the line, and the change. The kinds: a comparison
flipped or loosened, && for || and back, & for | and back, an integer
literal one off, true for false and back. Comments, string and character
literals, preprocessor lines and static_asserts are left alone, and so are
the tokens that formatted code shows not to be operators: an angle bracket,
& or | without a blank on both sides (a template's bracket, a reference, an
address), a number just before a closing angle bracket (a template
argument). Mutants that still do not compile are skipped by the runner.
"""

import os
import random
import re
import sys

TOKEN = re.compile(r"<<=|>>=|<<|>>|<=|>=|==|!=|&&|\|\||->|&=|\|=|[<>&|]|\b\d+\b|\btrue\b|\bfalse\b")
REPLACEMENTS = {
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
    "==": ["!="],
    "!=": ["=="],
    "&&": ["||"],
    "||": ["&&"],
    "&": ["|"],
    "|": ["&"],
    "true": ["false"],
    "false": ["true"],
}


def code_spans(line, in_comment):
    """The parts of `line` that are code, as (start, end), and whether a
    block comment is still open at its end."""
    spans = []
    i = 0
    start = 0
    while i < len(line):
        if in_comment:
            end = line.find("*/", i)
            if end < 0:
                return spans, True
            in_comment = False
            i = start = end + 2
            continue
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            spans.append((start, i))
            in_comment = True
            i += 2
            continue
        if line[i] in "\"'":
            spans.append((start, i))
            quote = line[i]
            i += 1
            while i < len(line) and line[i] != quote:
                i += 2 if line[i] == "\\" else 1
            i += 1
            start = i
            continue
        i += 1
    if not in_comment:
        spans.append((start, min(i, len(line))))
    return spans, in_comment


def candidates(lines):
    found = []
    in_comment = False
    for number, line in enumerate(lines):
        spans, in_comment_after = code_spans(line, in_comment)
        stripped = line.strip()
        skip = stripped.startswith("#") or "static_assert" in line
        in_comment = in_comment_after
        if skip:
            continue
        for begin, end in spans:
            for match in TOKEN.finditer(line, begin, end):
                token = match.group(0)
                before = line[match.start() - 1:match.start()]
                after = line[match.end():match.end() + 1]
                spaced = before == " " and after == " "
                if token in ("<", ">", "<=", ">=", "&", "|") and not spaced:
                    continue
                if token.isdigit() and after == ">":
                    continue
                if token.isdigit():
                    value = int(token)
                    options = [str(value + 1)] + ([str(value - 1)] if value > 0 else [])
                else:
                    options = REPLACEMENTS.get(token, [])
                for option in options:
                    found.append((number, match.start(), match.end(), token, option))
    return found


def main():
    path, seed, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path) as file:
        lines = file.read().split("\n")
    mutants = candidates(lines)
    random.Random(seed).shuffle(mutants)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "list.txt"), "w") as listing:
        for index, (number, begin, end, token, option) in enumerate(mutants, 1):
            changed = list(lines)
            changed[number] = lines[number][:begin] + option + lines[number][end:]
            with open(os.path.join(outdir, "%04d.cc" % index), "w") as out:
                out.write("\n".join(changed))
            listing.write("%04d line %d: %s -> %s: %s\n" %
                          (index, number + 1, token, option, changed[number].strip()))


if __name__ == "__main__":
    main()
