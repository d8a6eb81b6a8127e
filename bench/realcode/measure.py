#!/usr/bin/env python3
"""What Colvane does to real code: runs the built colvane with the shipped
control files over a corpus of hand-written files, one copy-mode run per file,
and prints per language how far its nesting agrees with the authors'.

  python3 bench/realcode/measure.py CORPUS_DIR [--colvane PATH] [--lang bas,prg,pas]
                                   [--worst N] [--messages N [--context N]] [--misses]
                                   [--no-closers] [--jobs N]

CORPUS_DIR holds bas/, prg/ and pas/ (each optional). A file NAME with a copy
NAME.crlf beside it is given to Colvane as that copy; NAME itself is what the
authors wrote and what the output is compared with. Nothing is fetched.

Per language it prints:
  level     lines whose nesting level equals the authors' (micro over all
            lines, macro as the mean of the files); each side's indentation
            becomes levels through an indentation stack, so a different step
            width is no difference;
  flat      the same for every line at column 1;
  msgs/kl   structure messages per 1,000 lines;
  exits     runs with a non-zero exit status;
  changed   files whose text changed other than in leading blanks and tabs;
  unfixed   outputs that a second run changes;
  closers   with one closer deleted (seeded) in each of up to 100 files: the
            share where a structure message names the closer's line, its
            opener's, or the opener of a structure around it.

--messages N lists a seeded sample of N structure messages per language (all
when there are fewer), each as FILE:LINE and the message, for checking by
hand; --context N adds the N lines around the line each one names, as the
authors wrote them. --misses lists the deleted closers that no message found,
with the messages there were.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

LANGUAGES = {
    # directory: control file, closers the deleted-closer check may delete
    # (the start of a line), openers (the start of a line; None: any line)
    # and the block comments, whose closers are not deleted
    "bas": ("BASIC.CTL",
            [r"END\s+IF\b", r"END\s+SELECT\b", r"END\s+SUB\b", r"END\s+FUNCTION\b",
             r"LOOP\b", r"NEXT\b", r"WEND\b", r"END\s+TYPE\b"],
            r"(SUB|FUNCTION|IF|SELECT|DO|FOR|WHILE|TYPE|STATIC|DECLARE)\b", []),
    "prg": ("XBASE.CTL",
            [r"ENDIF\b", r"END\s*IF\b", r"ENDDO\b", r"ENDCASE\b", r"NEXT\b", r"ENDWHILE\b"],
            r"(DO|WHILE|IF|FOR|BEGIN|FUNCTION|PROCEDURE|STATIC|FUNC|PROC)\b", []),
    "pas": ("PASCAL.CTL", [r"END\b(?!\.)", r"UNTIL\b"], None, [(b"{", b"}"), (b"(*", b"*)")]),
}
SEED = 20261224
CLOSER_FILES = 100
STRUCTURE = re.compile(rb"^(Expecting .*\.\.\. missing .* structure in line +(-?\d+)|"
                       rb".* without .* in line +(-?\d+))$")
UPPER = bytes(c - 32 if 97 <= c <= 122 else c for c in range(256))


def read_lines(data):
    data = data.split(b"\x1a", 1)[0].replace(b"\0", b"")
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def column(line):
    width = 0
    for c in line:
        if c == 32:
            width += 1
        elif c == 9:
            width = (width // 8 + 1) * 8
        else:
            break
    return width


def levels(columns):
    stack, out = [0], []
    for c in columns:
        while len(stack) > 1 and stack[-1] > c:
            stack.pop()
        if c > stack[-1]:
            stack.append(c)
        out.append(len(stack) - 1)
    return out


def agreement(authors, ours):
    """(paired lines, lines at equal level, lines at level 0 on the authors' side)"""
    ca, cb = [], []
    for a, b in zip(authors, ours):
        ta, tb = a.lstrip(b" \t"), b.lstrip(b" \t")
        if ta.translate(UPPER) != tb.translate(UPPER) or not ta.strip(b" \t\r"):
            continue
        ca.append(column(a))
        cb.append(column(b))
    la, lb = levels(ca), levels(cb)
    return len(la), sum(x == y for x, y in zip(la, lb)), sum(x == 0 for x in la)


def run_colvane(colvane, control, data):
    """(exit status, output bytes, console lines) of one copy-mode run on `data`"""
    with tempfile.TemporaryDirectory(prefix="colvane-realcode-") as work:
        with open(os.path.join(work, "IN.TXT"), "wb") as f:
            f.write(data)
        done = subprocess.run([colvane, control, "IN.TXT", "OUT.TXT"], cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
        out_path = os.path.join(work, "OUT.TXT")
        out = open(out_path, "rb").read() if os.path.exists(out_path) else b""
    return done.returncode, out, done.stdout.replace(b"\r", b"").split(b"\n")


def structure_lines(console):
    """line numbers named by the structure messages of a run"""
    found = []
    for line in console:
        m = STRUCTURE.match(line.strip())
        if m:
            found.append(int(m.group(2) or m.group(3)))
    return found


def text_changed(given, written):
    a, b = read_lines(given), read_lines(written)
    return len(a) != len(b) or any(x.lstrip(b" \t") != y.lstrip(b" \t") for x, y in zip(a, b))


def measure_file(colvane, control, given_path, authors_path):
    given = open(given_path, "rb").read()
    authors = read_lines(open(authors_path, "rb").read())
    status, out, console = run_colvane(colvane, control, given)
    again_status, again, _ = run_colvane(colvane, control, out)
    n, equal, flat = agreement(authors, read_lines(out))
    messages = [l.strip() for l in console if STRUCTURE.match(l.strip())]
    return dict(name=os.path.basename(authors_path), path=authors_path, n=n, equal=equal, flat=flat,
                lines=len(read_lines(given)), messages=messages,
                exit=status != 0 or again_status != 0, changed=text_changed(given, out),
                unfixed=again != out, output=out)


def commented_lines(lines, pairs):
    """for each line, whether it starts inside a block comment (a closer
    there is no closer, and deleting it changes nothing)"""
    inside, open_close, quote = [], None, None
    for line in lines:
        inside.append(open_close is not None)
        i = 0
        while i < len(line):
            if open_close is not None:
                end = line.find(open_close, i)
                if end < 0:
                    break
                i, open_close = end + len(open_close), None
                continue
            c = line[i:i + 1]
            if c == b"'":
                end = line.find(b"'", i + 1)
                i = len(line) if end < 0 else end + 1
                continue
            for start, close in pairs:
                if line.startswith(start, i):
                    open_close, i = close, i + len(start)
                    break
            else:
                i += 1
    return inside


def deleted_closer(colvane, control, closers, openers, comments, given_path, output, rng):
    """None when the file has no closer; else (whether a message points at the
    deleted closer's line or its opener's, the file, the deleted line's
    number and text, the messages)"""
    given = read_lines(open(given_path, "rb").read())
    written = read_lines(output)
    pattern = re.compile(rb"(" + "|".join(closers).encode() + rb")", re.I)
    inside = commented_lines(given, comments)
    candidates = [i for i, l in enumerate(given)
                  if pattern.match(l.lstrip(b" \t")) and not inside[i]]
    if not candidates or len(written) != len(given):
        return None
    cut = rng.choice(candidates)
    where = column(written[cut])
    # The structure's own lines: those at the closer's column back to the
    # nearest opener (any line that is not a closer's, where openers are not
    # known by their first word), with the in-between lines at that column
    # (ELSE, CASE, other closers) counted as its own too; and the openers of
    # the structures around it (each the nearest line further up at a
    # smaller column), since where every structure ends with the same word
    # (Pascal's END) the one left open may be an outer one.
    opener = re.compile(openers.encode(), re.I) if openers else None
    accepted = {cut + 1}
    i = cut - 1
    inner = 0  # closers met on the way: their openers are not this one's
    while i >= 0:
        text = written[i].lstrip(b" \t")
        if text and column(written[i]) == where:
            word = text.split()[0].upper() if text.split() else b""
            if pattern.match(text):
                inner += 1
            elif word in (b"ELSE", b"ELSEIF", b"CASE", b"OTHERWISE", b"RECOVER"):
                if inner == 0:
                    accepted.add(i + 1)
            elif opener is None or opener.match(text):
                if inner == 0:
                    accepted.add(i + 1)
                    break
                inner -= 1
        i -= 1
    while i > 0 and where > 0:
        i -= 1
        text = written[i].lstrip(b" \t")
        if text and column(written[i]) < where:
            where = column(written[i])
            accepted.add(i + 1)
    data = b"".join(l + b"\r\n" for k, l in enumerate(given) if k != cut)
    _, _, console = run_colvane(colvane, control, data)
    named = structure_lines(console)
    # A line after the cut moved up by one.
    found = any(n in accepted or (n > cut and n + 1 in accepted) for n in named)
    messages = [l.strip() for l in console if STRUCTURE.match(l.strip())]
    return found, os.path.basename(given_path), cut + 1, given[cut], messages


def corpus_files(directory):
    names = sorted(os.listdir(directory))
    present = set(names)
    for name in names:
        if name.endswith(".crlf"):
            continue
        given = name + ".crlf" if name + ".crlf" in present else name
        yield os.path.join(directory, given), os.path.join(directory, name)


def percent(part, whole):
    return 100.0 * part / whole if whole else 0.0


def show_context(path, line, around):
    """prints the lines of `path` within `around` of `line`, numbered"""
    lines = read_lines(open(path, "rb").read())
    for k in range(max(1, line - around), min(len(lines), line + around) + 1):
        print("      %s%5d| %s" % (">" if k == line else " ", k,
                                    lines[k - 1].decode("latin-1").expandtabs(8)))


def report(lang, rows, closer_results, args):
    n = sum(r["n"] for r in rows)
    lines = sum(r["lines"] for r in rows)
    counted = [r for r in rows if r["n"]]
    macro = sum(percent(r["equal"], r["n"]) for r in counted) / max(1, len(counted))
    flat_macro = sum(percent(r["flat"], r["n"]) for r in counted) / max(1, len(counted))
    messages = sum(len(r["messages"]) for r in rows)
    found = [c[0] for c in closer_results if c is not None]
    print("%-3s files %4d lines %6d | level micro %5.1f%% macro %5.1f%% | flat micro %5.1f%% "
          "macro %5.1f%% | msgs/kl %5.2f | exits %d changed %d unfixed %d | closers %d/%d %5.1f%%" % (
              lang, len(rows), lines, percent(sum(r["equal"] for r in rows), n), macro,
              percent(sum(r["flat"] for r in rows), n), flat_macro,
              1000.0 * messages / max(1, lines), sum(r["exit"] for r in rows),
              sum(r["changed"] for r in rows), sum(r["unfixed"] for r in rows),
              sum(found), len(found), percent(sum(found), len(found))))
    for r in sorted(rows, key=lambda r: r["equal"] / max(1, r["n"]))[:args.worst]:
        print("    %-14s n=%5d level %5.1f%% msgs %d" % (r["name"], r["n"], percent(r["equal"], r["n"]),
                                                       len(r["messages"])))
    if args.messages:
        sample = [(r, m) for r in rows for m in r["messages"]]
        for r, m in random.Random(SEED).sample(sample, min(args.messages, len(sample))):
            line = int(STRUCTURE.match(m).group(2) or STRUCTURE.match(m).group(3))
            print("    %s:%d %s" % (r["name"], line, m.decode("latin-1")))
            if args.context:
                show_context(r["path"], line, args.context)
    if args.misses:
        for c in closer_results:
            if c is None or c[0]:
                continue
            _, name, line, text, messages = c
            print("    MISSED %s:%d %s | %s" % (name, line, text.decode("latin-1").strip(),
                                               b" / ".join(messages).decode("latin-1") or "-"))
    for r in rows:
        if r["exit"] or r["changed"] or r["unfixed"]:
            print("    FAULT %s exit=%s changed=%s unfixed=%s" % (r["name"], r["exit"], r["changed"],
                                                                 r["unfixed"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("--colvane", default=os.path.join(ROOT, "build", "colvane"))
    parser.add_argument("--lang", default="bas,prg,pas")
    parser.add_argument("--control-dir", default=os.path.join(ROOT, "lang"))
    parser.add_argument("--worst", type=int, default=0)
    parser.add_argument("--messages", type=int, default=0)
    parser.add_argument("--context", type=int, default=0)
    parser.add_argument("--misses", action="store_true")
    parser.add_argument("--no-closers", action="store_true")
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    colvane = os.path.abspath(args.colvane)
    if not os.access(colvane, os.X_OK):
        sys.exit("measure: no colvane at %s (build it, or give --colvane)" % colvane)
    with ThreadPoolExecutor(args.jobs) as pool:
        for lang in args.lang.split(","):
            directory = os.path.join(args.corpus, lang)
            if not os.path.isdir(directory):
                continue
            control, closers, openers, comments = LANGUAGES[lang]
            control = os.path.abspath(os.path.join(args.control_dir, control))
            files = list(corpus_files(directory))
            rows = list(pool.map(lambda f: measure_file(colvane, control, *f), files))
            closer_results = []
            if not args.no_closers:
                rng = random.Random(SEED)
                picked = sorted(rng.sample(range(len(files)), min(CLOSER_FILES, len(files))))
                jobs = [(files[i][0], rows[i]["output"], random.Random(SEED + i)) for i in picked]
                closer_results = list(pool.map(
                    lambda j: deleted_closer(colvane, control, closers, openers, comments, *j),
                    jobs))
            report(lang, rows, closer_results, args)


if __name__ == "__main__":
    main()
