#!/usr/bin/env python3
"""Colvane's throughput benchmark: checks that the outputs on the generated
inputs are the recorded bytes, then times Colvane side by side with plain
tools and writes the table to RESULTS.md.

Run through bench/run.sh, which builds the binaries and the inputs first.

  bench.py --colvane BIN --timed BIN --data DIR [--record | --check-only]
           [--rounds N] [--inplace-rounds N]

--record writes the checksums of the current outputs to expected.sha256
instead of checking them; do that only for a build whose output is known
good, since every later run is held to those bytes.
"""

import argparse
import hashlib
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(BENCH, "expected.sha256")
RESULTS = os.path.join(BENCH, "RESULTS.md")

# The targets, as ratios of medians.
TARGET_NONE_VS_DD = 1.15
TARGET_UPPER_VS_DD = 1.3
TARGET_WIDE_VS_SIX = 1.05
TARGET_SED_VS_NONE = 4.0
TARGET_PEAK_MIB = 8.0
TARGET_INPLACE_VS_SED = 1.5
TARGET_TERMINAL_VS_REDIRECTED = 1.05
TARGET_CAPS_VS_ONE = 1.5


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while True:
            block = file.read(1 << 20)
            if not block:
                return digest.hexdigest()
            digest.update(block)


def sha256_bytes(data):
    return hashlib.sha256(data).hexdigest()


def sha256_tree(path):
    """One sum for a directory: the sorted names with each file's sum."""
    lines = []
    for name in sorted(os.listdir(path)):
        lines.append("%s  %s\n" % (sha256_file(os.path.join(path, name)), name))
    return sha256_bytes("".join(lines).encode())


TIMED = None  # the launcher that measures one command, bench/timed.cc


def run(argv, cwd, stdout_path=os.devnull):
    """Runs argv through the launcher, standard input from /dev/null and
    standard output to stdout_path; returns the wall time in seconds, the
    peak resident set in KiB (from wait4, as getrusage reports it) and the
    exit status."""
    done = subprocess.run([TIMED, stdout_path] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("bench: the launcher failed: %s" % done.stderr.strip())
    seconds, peak, status = done.stderr.split()
    return float(seconds), int(peak), int(status)


def settle():
    """Writes out dirty pages so that every timed run starts alike, not in
    the writeback of the run before it."""
    os.sync()


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


def fresh_copy(source, target):
    remove(target)
    shutil.copytree(source, target)


# ---- the commands -------------------------------------------------------------


class Commands:
    def __init__(self, colvane, data):
        self.colvane = colvane
        self.data = data
        self.tree = os.path.join(data, "TREE")
        self.work = os.path.join(data, "WORK")
        self.names = sorted(os.listdir(self.tree))

    def copy_mode(self, control, output):
        return [self.colvane, control, "BIG.BAS", output]

    def under_terminal(self, control, output, redirect):
        inner = " ".join(shlex.quote(word) for word in self.copy_mode(control, output))
        if redirect:
            inner += " >/dev/null"
        return ["script", "-q", "-e", "-c", inner, "/dev/null"]

    def in_place(self):
        return [self.colvane, "../SIX.CTL", "*.BAS"]

    def sed_in_place(self):
        return ["sed", "-i", "s/^ *//"] + self.names


class Case:
    """One timed command: how to prepare for a run, and how to run it."""

    def __init__(self, key, label, argv, output=None, stdout_file=None, tree=False,
                 colvane=True):
        self.key = key
        self.label = label
        self.argv = argv
        self.output = output  # removed before each run
        self.stdout_file = stdout_file
        self.tree = tree  # runs in a fresh copy of TREE
        self.colvane = colvane
        self.times = []
        self.peaks = []

    def once(self, commands):
        cwd = commands.data
        if self.output:
            remove(os.path.join(commands.data, self.output))
        if self.tree:
            fresh_copy(commands.tree, commands.work)
            cwd = commands.work
        settle()
        if self.stdout_file:
            stdout_path = os.path.join(commands.data, self.stdout_file)
            elapsed, peak, status = run(self.argv, cwd, stdout_path)
        else:
            elapsed, peak, status = run(self.argv, cwd)
        if status != 0 and self.colvane:
            # Colvane ends with status 1 after a failure stop; the benchmark's
            # runs must all get through.
            sys.exit("bench: %s ended with status %d" % (" ".join(self.argv), status))
        self.times.append(elapsed)
        self.peaks.append(peak)

    def median(self):
        return statistics.median(self.times)

    def peak_mib(self):
        return max(self.peaks) / 1024.0


# ---- the check that nothing changes but speed ------------------------------


def current_sums(commands):
    """The sums of the generated inputs and of Colvane's outputs on them."""
    data = commands.data
    sums = []

    def add(name, value):
        sums.append((name, value))
        print("  %-22s %s" % (name, value[:16]), flush=True)

    for name in ["BIG.BAS", "SIX.CTL", "SIXUP.CTL", "SIXERR.CTL", "WIDE.CTL", "ONESTYLE.CTL"]:
        add("input/" + name, sha256_file(os.path.join(data, name)))
    add("input/TREE", sha256_tree(commands.tree))

    # Each with the pipeline and with the line loop alone (-j 4, -j 1): the
    # two must give the same bytes, which the recorded sums hold.
    for control in ["SIX", "SIXUP", "SIXERR", "WIDE"]:
        kept = {}
        for jobs in ["4", "1"]:
            output = "OUT_%s.BAS" % control
            remove(os.path.join(data, output))
            remove(os.path.join(data, "BIG.ERR"))
            console = os.path.join(data, "CON_%s.TXT" % control)
            argv = [commands.colvane, "-j", jobs, control + ".CTL", "BIG.BAS", output]
            _, _, status = run(argv, data, console)
            if status != 0:
                sys.exit("bench: the %s run (-j %s) ended with status %d" % (control, jobs, status))
            got = [sha256_file(os.path.join(data, output)), sha256_file(console)]
            if control == "SIXERR":
                got.append(sha256_file(os.path.join(data, "BIG.ERR")))
            if kept and got != kept:
                sys.exit("bench: the %s run with -j 1 differs from the pipeline's" % control)
            kept = got
        add("copy/%s.BAS" % control, kept[0])
        add("copy/%s.console" % control, kept[1])
        if control == "SIXERR":
            add("copy/%s.ERR" % control, kept[2])

    # On a terminal the counter's redraws depend on the clock; only the
    # output file is fixed.
    remove(os.path.join(data, "OUT_TERM.BAS"))
    _, _, status = run(commands.under_terminal("SIX.CTL", "OUT_TERM.BAS", False), data)
    if status != 0:
        sys.exit("bench: the terminal run ended with status %d" % status)
    add("terminal/SIX.BAS", sha256_file(os.path.join(data, "OUT_TERM.BAS")))

    fresh_copy(commands.tree, commands.work)
    console = os.path.join(data, "CON_INPLACE.TXT")
    _, _, status = run(commands.in_place(), commands.work, console)
    if status != 0:
        sys.exit("bench: the in-place run ended with status %d" % status)
    add("inplace/TREE", sha256_tree(commands.work))
    add("inplace/console", sha256_file(console))
    return sums


def check_sums(commands, record):
    print("Checking outputs against %s" % os.path.relpath(EXPECTED), flush=True)
    sums = current_sums(commands)
    if record:
        with open(EXPECTED, "w") as file:
            for name, value in sums:
                file.write("%s  %s\n" % (value, name))
        print("Recorded %d sums." % len(sums))
        return
    expected = {}
    with open(EXPECTED) as file:
        for line in file:
            value, name = line.split()
            expected[name] = value
    wrong = [name for name, value in sums if expected.get(name) != value]
    missing = sorted(set(expected) - {name for name, _ in sums})
    if wrong or missing:
        for name in wrong:
            print("MISMATCH %s" % name)
        for name in missing:
            print("NOT MADE %s" % name)
        sys.exit("bench: the outputs are not the recorded bytes")
    print("All %d sums match." % len(sums), flush=True)


# ---- timing ---------------------------------------------------------------------


def time_alternating(cases, rounds, commands, title):
    print("%s: %d rounds of %s" % (title, rounds, ", ".join(c.key for c in cases)), flush=True)
    for number in range(rounds):
        # Alternate, and turn the order each round, so that no command always
        # follows the same one.
        order = cases if number % 2 == 0 else list(reversed(cases))
        for case in order:
            case.once(commands)
        print("  round %d: %s" % (number + 1, "  ".join(
            "%s %.3f" % (c.key, c.times[-1]) for c in cases)), flush=True)


def memory_on_smaller_file(commands):
    """Peak memory on a tenth of the big file: it must not grow with size."""
    data = commands.data
    small = os.path.join(data, "TENTH.BAS")
    with open(os.path.join(data, "BIG.BAS"), "rb") as big, open(small, "wb") as out:
        out.write(big.read(os.path.getsize(os.path.join(data, "BIG.BAS")) // 10))
    peaks = []
    for _ in range(3):
        remove(os.path.join(data, "OUT_TENTH.BAS"))
        _, peak, _ = run([commands.colvane, "SIX.CTL", "TENTH.BAS", "OUT_TENTH.BAS"], data)
        peaks.append(peak)
    return max(peaks) / 1024.0


def cores():
    """The processors this process may run on: Colvane's workers follow the
    same affinity mask."""
    return sorted(os.sched_getaffinity(0))


def prefix_file(source, target, size):
    """The first lines of `source`, about `size` bytes of them."""
    with open(source, "rb") as src, open(target, "wb") as out:
        data = src.read(size)
        cut = data.rfind(b"\r\n")
        out.write(data[:cut + 2] if cut >= 0 else data)


def long_lines_file(target, line_bytes, total):
    """`total` bytes of lines of `line_bytes` bytes each, openers among them."""
    line = (b"IF x THEN " + b"y = y + 1 : " * (line_bytes // 12))[:line_bytes - 2] + b"\r\n"
    with open(target, "wb") as out:
        for number in range(max(1, total // len(line))):
            out.write(line if number % 2 == 0 else b"END IF" + line[6:])


def repeated_file(source, target, size):
    """`source` over and over without the Ctrl-Z at its end, cut after the
    last line end within `size` bytes."""
    with open(source, "rb") as src:
        data = src.read().rstrip(b"\x1a")
    with open(target, "wb") as out:
        written = 0
        while written + len(data) <= size:
            out.write(data)
            written += len(data)
        rest = data[:size - written]
        out.write(rest[:rest.rfind(b"\r\n") + 2])


def scaling(commands, runs):
    """Time and peak memory over inputs of growing size and line length,
    each the median and the largest peak of `runs` runs."""
    data = commands.data
    big = os.path.join(data, "BIG.BAS")
    inputs = []
    for label, size in (("1 MB", 10 ** 6), ("10 MB", 10 ** 7), ("100 MB", 10 ** 8)):
        name = "SCALE_%s.BAS" % label.replace(" ", "")
        prefix_file(big, os.path.join(data, name), size)
        inputs.append((label + " of BIG.BAS", name))
    repeated_file(big, os.path.join(data, "SCALE_1GB.BAS"), 10 ** 9)
    inputs.append(("1 GB, BIG.BAS over and over", "SCALE_1GB.BAS"))
    for label, line_bytes in (("10 KB", 10 ** 4), ("1 MB", 10 ** 6)):
        name = "LONG_%s.BAS" % label.replace(" ", "")
        long_lines_file(os.path.join(data, name), line_bytes, 2 * 10 ** 7)
        inputs.append(("20 MB in lines of %s" % label, name))
    with open(os.path.join(data, "DIAG.BAS"), "wb") as out:
        out.write(b"END IF\r\n" * 10 ** 6)
    rows = []

    def measure(label, name, argv):
        times, peaks = [], []
        for _ in range(runs):
            remove(os.path.join(data, "OUT_SCALE.BAS"))
            settle()
            elapsed, peak, _ = run(argv, data)
            times.append(elapsed)
            peaks.append(peak)
        size = os.path.getsize(os.path.join(data, name))
        rows.append((label, size, statistics.median(times), max(peaks) / 1024.0))

    for label, name in inputs:
        measure(label, name, [commands.colvane, "SIX.CTL", name, "OUT_SCALE.BAS"])
        remove(os.path.join(data, name))
    diag = [commands.colvane, "SIX.CTL", "DIAG.BAS", "OUT_SCALE.BAS"]
    measure("1 M diagnostics, redirected", "DIAG.BAS", diag)
    inner = " ".join(shlex.quote(word) for word in diag)
    measure("1 M diagnostics, on a pty (under script)", "DIAG.BAS",
            ["script", "-q", "-e", "-c", inner, "/dev/null"])
    measure("1 M diagnostics, redirected under script", "DIAG.BAS",
            ["script", "-q", "-e", "-c", inner + " >/dev/null", "/dev/null"])
    # The floor of the pty row: cat writing the same rows to the pty. The
    # line discipline's work on each line end is most of both.
    run(diag, data, os.path.join(data, "DIAG.ROWS"))
    measure("the same rows by cat, on a pty (under script)", "DIAG.BAS",
            ["script", "-q", "-e", "-c", "cat DIAG.ROWS", "/dev/null"])
    remove(os.path.join(data, "DIAG.ROWS"))
    remove(os.path.join(data, "DIAG.BAS"))
    remove(os.path.join(data, "OUT_SCALE.BAS"))
    return rows


def in_place_scaling(commands, tree_case):
    """Time and peak memory in place: over TREE, from the timed pair; and
    over 100,000 files (TREE ten times over, under other names), one run on
    a copy made for it and written out first."""
    data = commands.data
    tree_bytes = sum(os.path.getsize(os.path.join(commands.tree, n)) for n in commands.names)
    rows = [("%d files in place (the pair above)" % len(commands.names), tree_bytes,
             tree_case.median(), tree_case.peak_mib())]
    many = os.path.join(data, "TREE100K")
    remove(many)
    os.mkdir(many)
    for copy in range(10):
        for name in commands.names:
            shutil.copyfile(os.path.join(commands.tree, name),
                            os.path.join(many, "%d%s" % (copy, name)))
    settle()
    elapsed, peak, status = run(commands.in_place(), many)
    if status != 0:
        sys.exit("bench: the in-place run over 100,000 files ended with status %d" % status)
    rows.append(("%d files in place (one run)" % (10 * len(commands.names)), 10 * tree_bytes,
                 elapsed, peak / 1024.0))
    remove(many)
    return rows


def machine_facts(data):
    facts = []
    facts.append(("CPUs (nproc)", str(os.cpu_count())))
    facts.append(("CPUs in the affinity mask (Colvane's workers follow it)", str(len(cores()))))
    model = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as file:
            for line in file:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    facts.append(("CPU model", model))
    try:
        with open("/proc/meminfo") as file:
            for line in file:
                if line.startswith("MemTotal"):
                    kib = int(line.split()[1])
                    facts.append(("Memory", "%.1f GiB" % (kib / 1024.0 / 1024.0)))
    except OSError:
        pass
    facts.append(("Kernel", platform.release()))
    try:
        df = subprocess.run(["df", "-T", "-P", data], capture_output=True, text=True).stdout
        device, fstype = df.splitlines()[1].split()[:2]
        disk = "%s on %s" % (fstype, device)
        block = os.path.basename(os.path.realpath(device))
        # A partition's queue settings are its disk's.
        if not os.path.exists("/sys/block/" + block):
            for name in os.listdir("/sys/block"):
                if os.path.exists("/sys/block/%s/%s" % (name, block)):
                    block = name
        details = []
        for name, meaning in (("queue/rotational", "rotational"),
                              ("queue/write_cache", "write cache")):
            path = "/sys/block/%s/%s" % (block, name)
            if os.path.exists(path):
                with open(path) as file:
                    details.append("%s: %s" % (meaning, file.read().strip()))
        driver = "/sys/block/%s/device/driver" % block
        if os.path.exists(driver):
            details.append("driver: " + os.path.basename(os.path.realpath(driver)))
        if details:
            disk += " (%s)" % ", ".join(details)
        facts.append(("Bench directory", disk))
    except (OSError, IndexError, ValueError):
        pass
    facts.append(("Python", platform.python_version()))
    return facts


def verdict(value, target, at_least=False):
    met = value >= target if at_least else value <= target
    return "met" if met else "NOT met"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--colvane", required=True)
    parser.add_argument("--timed", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--check-only", action="store_true")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--inplace-rounds", type=int, default=5)
    args = parser.parse_args()

    global TIMED
    TIMED = os.path.abspath(args.timed)
    commands = Commands(os.path.abspath(args.colvane), os.path.abspath(args.data))
    check_sums(commands, args.record)
    if args.record or args.check_only:
        return

    c = commands
    # What the kernel's copies alone cost Colvane: reading the input, and
    # writing as many bytes as its output has, each with dd.
    out_mib = -(-os.path.getsize(os.path.join(c.data, "OUT_SIX.BAS")) // (1 << 20))
    big = {
        "dd": Case("dd", "dd bs=1M", ["dd", "if=BIG.BAS", "of=OUT_DD.BAS", "bs=1M",
                                      "status=none"], output="OUT_DD.BAS", colvane=False),
        "sed": Case("sed", "sed 's/^ *//'", ["sed", "s/^ *//", "BIG.BAS"], output="OUT_SED.BAS",
                    stdout_file="OUT_SED.BAS", colvane=False),
        "read": Case("read", "dd bs=1M of=/dev/null (the input read, alone)",
                     ["dd", "if=BIG.BAS", "of=/dev/null", "bs=1M", "status=none"],
                     colvane=False),
        "write": Case("write", "dd bs=1M if=/dev/zero, %d MiB (the output written, alone)"
                      % out_mib, ["dd", "if=/dev/zero", "of=OUT_ZERO.BAS", "bs=1M",
                                  "count=%d" % out_mib, "status=none"],
                      output="OUT_ZERO.BAS", colvane=False),
        "none": Case("none", "case none, 6 keywords", c.copy_mode("SIX.CTL", "OUT_SIX.BAS"),
                     output="OUT_SIX.BAS"),
        "four": Case("four", "case none, 6 keywords, -j 4 (the pipeline, whatever the load)",
                     [c.colvane, "-j", "4", "SIX.CTL", "BIG.BAS", "OUT_FOUR.BAS"],
                     output="OUT_FOUR.BAS"),
        "one": Case("one", "case none, 6 keywords, -j 1 (the line loop alone)",
                    [c.colvane, "-j", "1", "SIX.CTL", "BIG.BAS", "OUT_ONE.BAS"],
                    output="OUT_ONE.BAS"),
        "upper": Case("upper", "<UPPER>, 6 keywords", c.copy_mode("SIXUP.CTL", "OUT_SIXUP.BAS"),
                      output="OUT_SIXUP.BAS"),
        "errfile": Case("errfile", "<ERRFILE>, 6 keywords",
                        c.copy_mode("SIXERR.CTL", "OUT_SIXERR.BAS"), output="OUT_SIXERR.BAS"),
        "wide": Case("wide", "case none, 250 keywords", c.copy_mode("WIDE.CTL", "OUT_WIDE.BAS"),
                     output="OUT_WIDE.BAS"),
        # (On the same processor as the statement engine's runs below, and
        # just before them: a processor of a shared host may be slower than
        # the one the scheduler would pick.)
        "onepin": Case("onepin", "case none, 6 keywords, -j 1, on the processor of the two below",
                       ["taskset", "-c", str(cores()[0]), c.colvane, "-j", "1", "SIX.CTL",
                        "BIG.BAS", "OUT_ONEPIN.BAS"],
                       output="OUT_ONEPIN.BAS"),
        "caps": Case("caps", "every capability for real code, 6 keywords (the statement engine)",
                     ["taskset", "-c", str(cores()[0])] + c.copy_mode("CAPS.CTL", "OUT_CAPS.BAS"),
                     output="OUT_CAPS.BAS"),
        "onestyle": Case("onestyle", "every capability but style variants, 6 keywords",
                         ["taskset", "-c", str(cores()[0])] +
                         c.copy_mode("ONESTYLE.CTL", "OUT_ONESTYLE.BAS"),
                         output="OUT_ONESTYLE.BAS"),
        "term": Case("term", "standard output on a terminal",
                     c.under_terminal("SIX.CTL", "OUT_TERM.BAS", False), output="OUT_TERM.BAS"),
        "redir": Case("redir", "standard output redirected, under script too",
                      c.under_terminal("SIX.CTL", "OUT_REDIR.BAS", True), output="OUT_REDIR.BAS"),
    }
    load_before = os.getloadavg()
    started = time.perf_counter()
    time_alternating(list(big.values()), args.rounds, commands, "Copy mode on BIG.BAS")
    tree = {
        "inplace": Case("inplace", "in place over 10,000 files", c.in_place(), tree=True),
        "sedi": Case("sedi", "sed -i 's/^ *//' over a copy", c.sed_in_place(), tree=True,
                     colvane=False),
    }
    time_alternating(list(tree.values()), args.inplace_rounds, commands,
                     "In place over TREE")
    remove(c.work)
    tenth_peak = memory_on_smaller_file(commands)
    scaled = scaling(commands, 3)
    scaled += in_place_scaling(commands, tree["inplace"])
    timing_seconds = time.perf_counter() - started
    load_after = os.getloadavg()

    cases = {**big, **tree}
    m = {key: case.median() for key, case in cases.items()}
    colvane_peak = max(case.peak_mib() for case in cases.values()
                       if case.colvane and case.key not in ("term", "redir"))

    def ratios(top, bottom):
        """The ratio of the medians of `top` and `bottom` (lists of keys,
        summed), and the median of the ratios within each round: the commands
        of a round ran one after the other, so that the second is the better
        measure on a machine whose speed drifts."""
        of_medians = sum(m[k] for k in top) / sum(m[k] for k in bottom)
        rounds = len(cases[top[0]].times)
        per_round = statistics.median(
            sum(cases[k].times[i] for k in top) / sum(cases[k].times[i] for k in bottom)
            for i in range(rounds))
        return of_medians, per_round

    # (what, numerator, denominator, target, at least)
    wanted = [
        ("case none, 6 keywords / dd bs=1M", ["none"], ["dd"], TARGET_NONE_VS_DD, False),
        ("sed 's/^ *//' / case none, 6 keywords", ["sed"], ["none"], TARGET_SED_VS_NONE, True),
        ("<UPPER> / dd bs=1M", ["upper"], ["dd"], TARGET_UPPER_VS_DD, False),
        ("sed 's/^ *//' / <UPPER>", ["sed"], ["upper"], None, False),
        ("<ERRFILE> / dd bs=1M", ["errfile"], ["dd"], None, False),
        ("sed 's/^ *//' / <ERRFILE>", ["sed"], ["errfile"], None, False),
        ("250 keywords / 6 keywords", ["wide"], ["none"], TARGET_WIDE_VS_SIX, False),
        ("in place, 10,000 files / sed -i", ["inplace"], ["sedi"], TARGET_INPLACE_VS_SED, False),
        ("terminal / redirected", ["term"], ["redir"], TARGET_TERMINAL_VS_REDIRECTED, False),
        ("(read alone + write alone) / dd bs=1M", ["read", "write"], ["dd"], None, False),
        ("case none, -j 4 / dd bs=1M", ["four"], ["dd"], None, False),
        ("case none, -j 1 / -j 4", ["one"], ["four"], None, False),
        ("every capability / case none, both on one processor", ["caps"], ["onepin"],
         TARGET_CAPS_VS_ONE, False),
        ("every capability but style variants / case none, both on one processor",
         ["onestyle"], ["onepin"], None, False),
        ("every capability / case none, -j 1 on any processor", ["caps"], ["one"], None, False),
    ]
    rows = []
    for name, top, bottom, target, at_least in wanted:
        of_medians, per_round = ratios(top, bottom)
        if target is None:
            rows.append((name, of_medians, per_round, "", ""))
        else:
            rows.append((name, of_medians, per_round, "%s %.2f" % (">=" if at_least else "<=",
                                                                  target),
                         verdict(per_round, target, at_least)))

    out = []
    out.append("# Benchmark results\n")
    out.append("Made by `bash bench/run.sh` on %s; every figure is the median of %d runs "
               "(%d for the in-place pair), the commands of a group alternating, with the "
               "page cache warm and dirty pages written out before each run.\n"
               % (time.strftime("%Y-%m-%d"), args.rounds, args.inplace_rounds))
    out.append("## Machine\n")
    out.append("| | |\n|---|---|")
    for name, value in machine_facts(c.data):
        out.append("| %s | %s |" % (name, value))
    out.append("| Load average (1, 5, 15 min), before and after timing | %s; %s |" % (
        ", ".join("%.1f" % x for x in load_before), ", ".join("%.1f" % x for x in load_after)))
    out.append("")
    size = os.path.getsize(os.path.join(c.data, "BIG.BAS"))
    with open(os.path.join(c.data, "CON_SIX.TXT"), "rb") as file:
        first = file.readline().decode("latin-1").split()
    lines = first[-1] if first else "?"
    tree_bytes = sum(os.path.getsize(os.path.join(c.tree, n)) for n in c.names)
    out.append("## Inputs\n")
    out.append("- BIG.BAS: %.1f MB, %s lines, CR LF, nested SUB/FUNCTION, FOR, WHILE, IF/ELSE, "
               "SELECT CASE, comment lines, quoted strings, inline comments, mixed letter case, "
               "a few faults for the diagnostics, a Ctrl-Z at the end." % (size / 1e6, lines))
    out.append("- SIX.CTL: 6 openers and their closers, ELSE and CASE, REM and ', "
               "inline marker '; SIXUP.CTL adds <UPPER>, SIXERR.CTL <ERRFILE>.")
    out.append("- CAPS.CTL: SIX.CTL's keywords with every capability for real code and two "
               "style variants, which each file's first 4 MiB choose between (comment lines "
               "placed by the next code line, <COMMENTKEEP> being its alternative); "
               "ONESTYLE.CTL the same without the variants.")
    out.append("- WIDE.CTL: 250 entries in the indent, outdent, in-out, ondent and comment "
               "lists (10 offdent); the real keywords sit late among others that share their "
               "first letters, and its output is byte for byte that of SIX.CTL.")
    out.append("- TREE: %d files, %.0f bytes on average.\n" % (len(c.names),
                                                               tree_bytes / len(c.names)))
    out.append("## Times\n")
    out.append("| command | median s | min s | max s | peak MiB |")
    out.append("|---|---:|---:|---:|---:|")
    for case in list(big.values()) + list(tree.values()):
        out.append("| %s | %.3f | %.3f | %.3f | %.1f |" % (
            case.label, case.median(), min(case.times), max(case.times), case.peak_mib()))
    out.append("")
    out.append("The terminal pair both run under `script -q -c`, one with its standard output "
               "on the pseudo-terminal and one redirected to /dev/null inside it, so that the "
               "cost of script itself cancels; their peaks are script's and Colvane's together.\n")
    out.append("## Ratios and targets\n")
    out.append("Measured with %d processors in the affinity mask. The targets are held to the "
               "median of the rounds' ratios (each round runs the commands one after the "
               "other); the ratio of the medians stands beside it.\n" % len(cores()))
    out.append("| ratio | median of the rounds' ratios | ratio of the medians | target | |")
    out.append("|---|---:|---:|---:|---|")
    for name, of_medians, per_round, target, met in rows:
        out.append("| %s | %.3f | %.3f | %s | %s |" % (name, per_round, of_medians, target, met))
    out.append("| peak memory of any Colvane run, MiB | %.1f | | <= %.0f | %s |" % (
        colvane_peak, TARGET_PEAK_MIB, verdict(colvane_peak, TARGET_PEAK_MIB)))
    out.append("| peak memory on a tenth of BIG.BAS, MiB | %.1f | | same as above | |"
               % tenth_peak)
    # Under script the peak may be script's own.
    scaled_peak = max(peak for label, _, _, peak in scaled if "script" not in label)
    out.append("| peak memory of any row of the scaling table, MiB | %.1f | | <= %.0f | %s |" % (
        scaled_peak, TARGET_PEAK_MIB, verdict(scaled_peak, TARGET_PEAK_MIB)))
    out.append("")
    out.append("## Scaling\n")
    out.append("Case none, 6 keywords, %d processors; median of 3 runs, the largest peak "
               "(under script: script's and Colvane's together). In place: the 10,000 files "
               "are the timed pair's figures; the 100,000 files are one run, on a copy of "
               "TREE ten times over made for it, whose making takes longer than the run."
               % len(cores()))
    out.append("")
    out.append("| input | bytes | s | MB/s | peak MiB |")
    out.append("|---|---:|---:|---:|---:|")
    for label, size, seconds, peak in scaled:
        out.append("| %s | %d | %.3f | %.0f | %.1f |" % (label, size, seconds,
                                                          size / seconds / 1e6, peak))
    out.append("")
    out.append("## Notes\n")
    out.append("- Every command reads BIG.BAS from the page cache and writes its output to a "
               "new file in the bench directory; only the in-place pair syncs (Colvane makes "
               "each replacement durable, sed -i does not).")
    out.append("- The two dd runs that only read or only write show what the kernel's copies "
               "alone cost a run of Colvane (its output is smaller than its input, as the "
               "leading blanks shrink): the last ratio above is that floor, in units of the "
               "copy limit.")
    out.append("- Peaks are ru_maxrss from wait4, taken by bench/timed, the launcher that "
               "starts each command.")
    out.append("- The machine is a virtual one on a shared host: single runs vary by tens of "
               "percent, which is why the minimum and maximum stand beside the median.\n")
    out.append("Timing took %.0f s.\n" % timing_seconds)
    text = "\n".join(out)
    with open(RESULTS, "w") as file:
        file.write(text)
    print()
    print(text)


if __name__ == "__main__":
    main()
