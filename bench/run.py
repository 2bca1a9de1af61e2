#!/usr/bin/env python3
"""Benchmark of Tarvex against the usual command-line peers.

    bench/run.py [--lines 2M[,10M...]] [--runs K] [--warmup W] [--pin | --pin-only]
                 [--jobs J1,J2,J3,J4,J5,LB] [--changes P] [--eol lf|crlf] [--seed S]
                 [--tarvex-only] [--awk gawk|mawk] [--timeout SEC]
                 [--callgrind] [--profile]

For every size a reference file and a new file are generated (bench/data/,
kept for later runs), then every command of the chosen jobs runs once per
round, interleaved: W warm-up rounds that are not counted, then K rounds.
Each run goes through /usr/bin/time -v for the peak resident set size; the
wall time is taken around it with a nanosecond clock. The table gives the
median, minimum and maximum wall time, the median peak RSS and each command's
median divided by Tarvex's median for the job. Afterwards the outputs of the
last round are compared with Tarvex's where the peer computes the same thing.

With --pin every command runs a second time through taskset -c 0 (sort then
uses one thread); --pin-only runs only that pass. See bench/README.md.
"""

import argparse
import collections
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
DATA = os.path.join(BENCH, "data")
OUT = os.path.join(BENCH, "out")
PEERS = os.path.join(BENCH, "peers")
TARVEX = os.path.join(ROOT, "build", "release", "tarvex")
GENERATOR = os.path.join(ROOT, "build", "release", "bench", "tarvex_gen_pairs")

AWK_NEW = "NR==FNR{c[$0]++;next} c[$0]-- <= 0"      # args: ref new -> new lines
AWK_SAME = "NR==FNR{c[$0]++;next} c[$0]-- > 0"      # args: new ref -> same lines
DELIM = "\x01"                                      # comm's column separator in J3
args_core = 0                                       # the core of the pinned pass

# The ten results of J5: (switch group, file name).
J5_RESULTS = [("/nzo", "nz"), ("/nwo", "nw"), ("/ngo", "ng"), ("/azlo", "azl"),
              ("/awlo", "awl"), ("/to", "t"), ("/ablho", "ablh"), ("/n1lo", "n1l"),
              ("/a2o", "a2"), ("/ntho", "nth")]


def sq(text):
    """Single-quotes a text for bash."""
    return "'" + text.replace("'", "'\\''") + "'"


def parse_count(text):
    text = text.strip().lower()
    factor = 1
    if text.endswith("k"):
        factor, text = 1000, text[:-1]
    elif text.endswith("m"):
        factor, text = 1000000, text[:-1]
    return int(float(text) * factor)


def human(n):
    if n % 1000000 == 0:
        return "%dM" % (n // 1000000)
    if n % 1000 == 0:
        return "%dk" % (n // 1000)
    return str(n)


# ---------------------------------------------------------------- commands


class Command:
    """One timed command: argv or a bash script, its output file, the check
    that compares its output with Tarvex's."""

    def __init__(self, job, name, argv=None, shell=None, out=None, cwd=None,
                 ok_status=(0,), check=None, role="peer", same_lines=False):
        self.job, self.name = job, name
        # "; wait" keeps bash from replacing itself by the last command and
        # makes it reap the process substitutions, so that /usr/bin/time sees
        # the sorts' peak RSS too.
        self.argv = argv if argv is not None else ["bash", "-c", shell + "; wait"]
        self.out, self.cwd, self.ok_status = out, cwd, ok_status
        self.check, self.role, self.same_lines = check, role, same_lines
        self.times, self.rss = [], []
        self.failed = None
        self.done = False

    def label(self):
        n = len(self.times)
        return self.name if not self.done else "%s (%d run%s)" % (self.name, n, "" if n == 1 else "s")


def build_commands(args, pair, workdir):
    ref, new = pair["ref"], pair["new"]
    ref_sorted, new_sorted = pair["ref_sorted"], pair["new_sorted"]
    awk = args.awk
    out = lambda name: os.path.join(workdir, name)
    cmds = []
    jobs = args.jobs

    def tarvex(job, groups, label):
        argv = [TARVEX, ref, new]
        for group, name in groups:
            argv += [name, group]
        return Command(job, label, argv=argv, cwd=workdir, role="tarvex")

    # J1 and J2 mirror each other: the new lines of new against ref, and the
    # deleted lines of ref against new.
    for job, group, first, second, counter, flag, grep_check in (
            ("J1", "/zo", ref, new, "new", "-13", "set-new"),
            ("J2", "/wo", new, ref, "deleted", "-23", "set-deleted")):
        if job not in jobs:
            continue
        low = job.lower()
        cmds.append(tarvex(job, [(group, low + ".tarvex")], "tarvex " + group[:-1]))
        for a in ("mawk", "gawk"):
            cmds.append(Command(job, a, argv=[a, AWK_NEW, first, second], out=out("%s.%s" % (low, a)),
                                check="exact", same_lines=True))
        cmds.append(Command(job, "python Counter",
                            argv=[sys.executable, os.path.join(PEERS, "counter.py"), counter, ref, new],
                            out=out(low + ".python"), check="exact", same_lines=True))
        cmds.append(Command(job, "sort+comm " + flag,
                            shell="comm %s <(sort %s) <(sort %s)" % (flag, sq(ref), sq(new)),
                            out=out(low + ".sortcomm"), check="sorted"))
        cmds.append(Command(job, "comm %s (pre-sorted)" % flag, argv=["comm", flag, ref_sorted, new_sorted],
                            out=out(low + ".comm"), check="sorted"))
        cmds.append(Command(job, "grep -Fxv -f", argv=["grep", "-Fxv", "-f", first, second],
                            out=out(low + ".grep"), ok_status=(0, 1), check=grep_check))
    if "J3" in jobs:
        cmds.append(tarvex("J3", [("/atlho", "j3.tarvex")], "tarvex /atlh"))
        cmds.append(Command("J3", "sort+comm",
                            shell="comm --output-delimiter=$'\\x01' <(sort %s) <(sort %s)" % (sq(ref), sq(new)),
                            out=out("j3.sortcomm"), check="classified", same_lines=True))
        cmds.append(Command("J3", "comm (pre-sorted)",
                            argv=["comm", "--output-delimiter=" + DELIM, ref_sorted, new_sorted],
                            out=out("j3.comm"), check="classified"))
    if "J4" in jobs:
        cmds.append(tarvex("J4", [("/nbho", "j4.tarvex")], "tarvex /nbh"))
        cmds.append(Command("J4", "diff", argv=["diff", ref, new], out=out("j4.diff"),
                            ok_status=(0, 1), check="diff"))
    if "J5" in jobs:
        cmds.append(tarvex("J5", [(g, "j5_%s.tarvex" % n) for g, n in J5_RESULTS],
                           "tarvex, 10 results"))
        r, w = sq(ref), sq(new)
        new_prog = lambda action: sq("NR==FNR{c[$0]++;next} c[$0]-- <= 0 " + action)
        peers = {
            "nz": ("%s %s" % (awk, awk_args(AWK_NEW, ref, new)), None),
            "nw": ("%s %s" % (awk, awk_args(AWK_NEW, new, ref)), None),
            "ng": ("%s %s" % (awk, awk_args(AWK_SAME, new, ref)), None),
            "azl": ("%s %s %s %s | sort -s -k2" % (awk, new_prog('{print FNR "  " $0}'), r, w), None),
            "awl": ("%s %s %s %s | sort -s -k2" % (awk, new_prog('{print FNR " " $0}'), w, r), None),
            "t": ("{ %s %s; %s %s; %s %s; }" % (awk, awk_args(AWK_NEW, ref, new), awk,
                                               awk_args(AWK_NEW, new, ref), awk,
                                               awk_args(AWK_SAME, new, ref)), None),
            "ablh": ("{ %s %s %s %s; %s %s %s %s; } | sort -s -k3" %
                     (awk, new_prog('{print "++  " FNR "  " $0}'), r, w,
                      awk, new_prog('{print "--  " FNR "  " $0}'), w, r), None),
            "n1l": ("%s %s %s" % (awk, sq('{print NR "  " $0}'), r), None),
            "a2": ("sort %s" % w, None),
            "nth": ("%s -f %s %s %s" % (awk, sq(os.path.join(PEERS, "nth.awk")), r, w), None),
        }
        for _, name in J5_RESULTS:
            script, _ = peers[name]
            c = Command("J5", "%s for /%s" % (script_head(script), name), shell=script,
                        out=out("j5_%s.peer" % name), check="j5:" + name)
            cmds.append(c)
    if "LB" in jobs:
        cmds.append(Command("LB", "cat ref new > /dev/null", argv=["cat", ref, new], out=os.devnull,
                            role="bound"))
        cmds.append(Command("LB", "wc -l ref new", argv=["wc", "-l", ref, new], out=out("lb.wc"),
                            role="bound"))
        cmds.append(Command("LB", "true (launch overhead)", argv=["true"], role="bound"))
    return cmds


def awk_args(program, first, second):
    return "%s %s %s" % (sq(program), sq(first), sq(second))


def script_head(script):
    """A short name for a J5 peer pipeline."""
    words = script.replace("{ ", "").split()
    head = words[0]
    if "| sort" in script:
        head += "+sort"
    if script.count(";") >= 3:
        head += " x3"
    return head


# ---------------------------------------------------------------- running


def parse_time_v(path):
    rss = None
    with open(path, errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("Maximum resident set size"):
                rss = int(line.rsplit(":", 1)[1]) * 1024
    return rss


def timed_run(argv, out, cwd, env, timeout):
    """Runs argv with its standard output on out and gives its exit status
    and wall time, or None for the status when it ran past timeout seconds
    and was killed."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                            cwd=cwd, env=env, start_new_session=True)
    # A blocking wait: Popen.wait(timeout=...) polls with sleeps of up to
    # 50 ms, which would round every time up. The timer kills a run that
    # hangs.
    killed = []
    timer = threading.Timer(timeout, lambda: (killed.append(1), os.killpg(proc.pid, signal.SIGKILL)))
    timer.start()
    status = proc.wait()
    elapsed = time.perf_counter() - start
    timer.cancel()
    return (None if killed else status), elapsed


def run_once(cmd, pin, env, timeout, tfile):
    prefix = ["taskset", "-c", str(args_core)] if pin else []
    argv = prefix + ["/usr/bin/time", "-v", "-o", tfile] + cmd.argv
    out = open(cmd.out, "wb") if cmd.out else subprocess.DEVNULL
    try:
        status, elapsed = timed_run(argv, out, cmd.cwd, env, timeout)
        if status is None:
            return None, None, "timeout after %d s" % timeout
    finally:
        if cmd.out:
            out.close()
    if status not in cmd.ok_status:
        return None, None, "exit status %d" % status
    return elapsed, parse_time_v(tfile), None


def measure(cmds, args, pin, env):
    tfile = os.path.join(OUT, ".time-v")
    rounds = args.warmup + args.runs
    for r in range(rounds):
        counted = r >= args.warmup
        for cmd in cmds:
            if cmd.failed or cmd.done:
                continue
            elapsed, rss, error = run_once(cmd, pin, env, args.timeout, tfile)
            if error:
                cmd.failed = error
                continue
            # A command slower than --slow seconds is not repeated; a slow
            # warm-up run counts as its one run.
            slow = elapsed > args.slow
            if counted or slow:
                cmd.times.append(elapsed)
                cmd.rss.append(rss)
            cmd.done = slow
        sys.stderr.write("  round %d/%d done%s\n" % (r + 1, rounds, "" if counted else " (warm-up)"))


# ---------------------------------------------------------------- checks


def read_lines(path):
    """The lines of a file as bytes, every CR removed, split at LF."""
    with open(path, "rb") as f:
        data = f.read().replace(b"\r", b"")
    parts = data.split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def same_file(a, b):
    """Byte equality of two files after removing every CR."""
    r = subprocess.run(["bash", "-c", "cmp <(tr -d '\\r' < %s) <(tr -d '\\r' < %s)" % (sq(a), sq(b))],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode == 0, r.stdout.decode(errors="replace").strip()


class Model:
    """The classification computed independently: a text's first occurrences
    in the two files are paired in file order; the rest are new or deleted."""

    def __init__(self, ref_path, new_path):
        self.ref = read_lines(ref_path)
        self.new = read_lines(new_path)
        left = collections.Counter(self.ref)
        paired = collections.Counter()
        self.is_new = []
        for line in self.new:
            if left[line] > 0:
                left[line] -= 1
                paired[line] += 1
                self.is_new.append(False)
            else:
                self.is_new.append(True)
        self.is_deleted = []
        for line in self.ref:
            if paired[line] > 0:
                paired[line] -= 1
                self.is_deleted.append(False)
            else:
                self.is_deleted.append(True)


def count_note(a, b):
    return "%d vs %d lines" % (len(a), len(b))


def check_command(cmd, tarvex_out, model_cache, pair):
    """Returns a short verdict comparing cmd's output with Tarvex's."""
    kind = cmd.check
    if cmd.failed:
        return "not run: " + cmd.failed
    if kind is None:
        return ""
    if kind == "exact":
        ok, detail = same_file(tarvex_out[cmd.job], cmd.out)
        return "identical" if ok else "DIFFERENT (%s)" % detail
    if kind.startswith("j5:"):
        name = kind[3:]
        ok, detail = same_file(tarvex_out["J5:" + name], cmd.out)
        return "identical" if ok else "DIFFERENT (%s)" % detail
    if kind == "sorted":
        mine = sorted(read_lines(tarvex_out[cmd.job]))
        theirs = read_lines(cmd.out)
        return ("same lines, byte order" if mine == theirs
                else "DIFFERENT as sorted sets (%s)" % count_note(mine, theirs))
    if kind in ("set-new", "set-deleted"):
        other = read_lines(pair["ref"] if kind == "set-new" else pair["new"])
        present = set(other)
        mine = [l for l in read_lines(tarvex_out[cmd.job]) if l not in present]
        theirs = read_lines(cmd.out)
        full = len(read_lines(tarvex_out[cmd.job]))
        if mine == theirs:
            return "set semantics: %d of Tarvex's %d lines, those absent from the other file" % (
                len(theirs), full)
        return "DIFFERENT from Tarvex's lines absent from the other file (%s)" % count_note(mine, theirs)
    if kind == "classified":
        return check_classified(tarvex_out["J3"], cmd.out, model_cache())
    if kind == "diff":
        theirs = read_lines(cmd.out)
        plus = sum(1 for l in theirs if l.startswith(b"> "))
        minus = sum(1 for l in theirs if l.startswith(b"< "))
        mine = read_lines(tarvex_out["J4"])
        return "other job: diff %d > / %d <, Tarvex %d ++ / %d --" % (
            plus, minus, sum(1 for l in mine if l.startswith(b"++")),
            sum(1 for l in mine if l.startswith(b"--")))
    return "?"


MARKED = re.compile(rb"^(\+\+|--|  )  ([0-9]+)  (.*)$", re.S)


def check_classified(tarvex_path, comm_path, model):
    mine = []
    for line in read_lines(tarvex_path):
        m = MARKED.match(line)
        if not m:
            return "DIFFERENT (unparsable Tarvex line %r)" % line[:60]
        mine.append((m.group(1), int(m.group(2)), m.group(3)))
    # Numbers and classes against the files themselves.
    for mark, number, text in mine:
        if mark == b"++":
            good = number <= len(model.new) and model.new[number - 1] == text and model.is_new[number - 1]
        else:
            good = (number <= len(model.ref) and model.ref[number - 1] == text
                    and model.is_deleted[number - 1] == (mark == b"--"))
        if not good:
            return "DIFFERENT (Tarvex line %r %d does not match the files)" % (mark, number)
    classes = {0: b"--", 1: b"++", 2: b"  "}
    theirs = []
    for line in read_lines(comm_path):
        stripped = line.lstrip(DELIM.encode())
        theirs.append((classes[len(line) - len(stripped)], stripped))
    if [t for _, _, t in mine] != [t for _, t in theirs]:
        return "DIFFERENT text order (%s)" % count_note(mine, theirs)
    if sorted((m, t) for m, _, t in mine) != sorted(theirs):
        return "DIFFERENT classes"
    return "same lines and order, same class per line (within runs of equal text up to order)"


def check_self(tarvex_out, model, jobs):
    """Tarvex's outputs against the independent model (no peer needed)."""
    notes = []
    if "J4" in jobs:
        expect = []
        for k in range(max(len(model.ref), len(model.new))):
            if k < len(model.new) and model.is_new[k]:
                expect.append(b"++ " + model.new[k])
            if k < len(model.ref) and model.is_deleted[k]:
                expect.append(b"-- " + model.ref[k])
        got = read_lines(tarvex_out["J4"])
        notes.append("J4 /nbh against the model of the classification: %s" %
                     ("identical" if got == expect else "DIFFERENT (%s)" % count_note(got, expect)))
    return notes


# ---------------------------------------------------------------- data


def ensure_tools(args):
    if not os.path.exists(TARVEX) or not os.path.exists(GENERATOR) or args.build:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)


def make_pair(args, lines):
    os.makedirs(DATA, exist_ok=True)
    stem = "%s_c%g_%s_s%d" % (human(lines), args.changes, args.eol, args.seed)
    ref = os.path.join(DATA, stem + ".ref")
    new = os.path.join(DATA, stem + ".new")
    if not (os.path.exists(ref) and os.path.exists(new)):
        sys.stderr.write("generating %s\n" % stem)
        subprocess.run([GENERATOR, "--lines", str(lines), "--changes", str(args.changes),
                        "--eol", args.eol, "--seed", str(args.seed),
                        "--out-ref", ref, "--out-new", new], check=True, stdout=sys.stderr)
    env = dict(os.environ, LC_ALL="C")
    pair = {"ref": ref, "new": new}
    for key in ("ref", "new"):
        target = pair[key] + ".sorted"
        if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(pair[key]):
            with open(target, "wb") as f:
                subprocess.run(["sort", pair[key]], stdout=f, env=env, check=True)
        pair[key + "_sorted"] = target
    pair["bytes"] = os.path.getsize(ref) + os.path.getsize(new)
    with open(ref, "rb") as f:
        ref_lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
    with open(new, "rb") as f:
        new_lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
    pair["lines"] = ref_lines + new_lines
    pair["ref_lines"], pair["new_lines"] = ref_lines, new_lines
    return pair


def prepare_workdir(lines):
    workdir = os.path.join(OUT, human(lines))
    os.makedirs(workdir, exist_ok=True)
    for name in ("message", "messageEN"):
        shutil.copy(os.path.join(ROOT, name), workdir)
    return workdir


# ---------------------------------------------------------------- report


def fmt_s(seconds):
    if seconds is None:
        return "-"
    return "%.3f" % seconds if seconds < 10 else "%.2f" % seconds


def summarise(cmd):
    if not cmd.times:
        return None
    return {"median": statistics.median(cmd.times), "min": min(cmd.times), "max": max(cmd.times),
            "rss": statistics.median(cmd.rss) if cmd.rss and None not in cmd.rss else None}


def print_table(cmds, verdicts, pin, pair, lines):
    title = "%s lines, %s; %s" % (human(lines), "pinned to core %d (taskset -c %d)" % (args_core, args_core) if pin else
                                  "all %d cores" % os.cpu_count(), "%d runs" % len(
                                      next((c.times for c in cmds if c.times), [])))
    print()
    print("### " + title)
    print()
    print("| job | command | median s | min s | max s | peak RSS MB | time / Tarvex | output |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    tarvex_time = {}
    for c in cmds:
        s = summarise(c)
        if c.role == "tarvex" and s:
            tarvex_time[c.job] = s["median"]
    base_j1 = tarvex_time.get("J1")
    for job in ("J1", "J2", "J3", "J4", "J5", "LB"):
        rows = [c for c in cmds if c.job == job]
        if not rows:
            continue
        peer_sum = 0.0
        peer_sum_ok = True
        for c in rows:
            s = summarise(c)
            base = tarvex_time.get(job) if job != "LB" else base_j1
            if s is None:
                print("| %s | %s | - | - | - | - | - | %s |" % (job, c.label(), verdicts.get(c, "")))
                peer_sum_ok = peer_sum_ok and c.role == "tarvex"
                continue
            ratio = "%.2f" % (s["median"] / base) if base else "-"
            if job == "LB":
                ratio += " (of J1)"
            rss = "%.0f" % (s["rss"] / 1e6) if s["rss"] else "-"
            print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                job, c.label(), fmt_s(s["median"]), fmt_s(s["min"]), fmt_s(s["max"]), rss, ratio,
                verdicts.get(c, "")))
            if c.role == "peer":
                peer_sum += s["median"]
        if job == "J5" and tarvex_time.get("J5") and any(c.role == "peer" for c in rows):
            print("| J5 | sum of the ten peers | %s | | | | %s | %s |" % (
                fmt_s(peer_sum), "%.2f" % (peer_sum / tarvex_time["J5"]) if peer_sum_ok else "-",
                "" if peer_sum_ok else "incomplete"))


def targets(cmds, pin, pair):
    """The targets of the benchmark for one table; returns printable lines."""
    s = {c: summarise(c) for c in cmds}
    by = lambda job, role=None: [c for c in cmds if c.job == job and (role is None or c.role == role)]
    med = lambda c: s[c]["median"] if s.get(c) else None
    tv = {c.job: med(c) for c in cmds if c.role == "tarvex"}
    wc = next((med(c) for c in by("LB") if c.name.startswith("wc")), None)
    out = []

    def verdict(ok):
        return "met" if ok else "MISSED"

    for job in ("J1", "J2"):
        if not tv.get(job):
            continue
        same = [c for c in by(job, "peer") if c.same_lines and med(c)]
        if same:
            fastest = min(same, key=med)
            factor = med(fastest) / tv[job]
            out.append("%s: fastest peer with the same lines (%s) / Tarvex = %.2f; target at least 4: %s"
                       % (job, fastest.name, factor, verdict(factor >= 4)))
        if wc:
            factor = tv[job] / wc
            out.append("%s: Tarvex / wc -l = %.1f; target at most 10: %s" % (job, factor, verdict(factor <= 10)))
    if tv.get("J3"):
        sc = next((c for c in by("J3") if c.name == "sort+comm" and med(c)), None)
        if sc:
            need = 3 if pin else 2
            factor = med(sc) / tv["J3"]
            out.append("J3: sort+comm / Tarvex = %.2f; target at least %d %s: %s"
                       % (factor, need, "pinned to one core" if pin else "on all cores", verdict(factor >= need)))
    if tv.get("J5"):
        peers = by("J5", "peer")
        if peers and all(med(c) for c in peers):
            factor = sum(med(c) for c in peers) / tv["J5"]
            out.append("J5: sum of the peers / Tarvex = %.2f; target at least 5: %s" % (factor, verdict(factor >= 5)))
    limit = 1.5 * pair["bytes"] + 48 * pair["lines"]
    for c in cmds:
        if c.role == "tarvex" and s.get(c) and s[c]["rss"]:
            out.append("%s %s: peak RSS %.0f MB = %.2f of the limit %.0f MB (1.5 x %.0f MB + 48 B x %d lines): %s"
                       % (c.job, c.name, s[c]["rss"] / 1e6, s[c]["rss"] / limit, limit / 1e6,
                          pair["bytes"] / 1e6, pair["lines"], verdict(s[c]["rss"] <= limit)))
            # What a line costs beyond the input bytes themselves.
            per_line = (s[c]["rss"] - pair["bytes"]) / pair["lines"]
            out.append("%s %s: peak RSS = input + %.1f B a line; target at most 40: %s"
                       % (c.job, c.name, per_line, verdict(per_line <= 40)))
    return out


def run_callgrind(pair, workdir, env):
    """Instruction counts of J1 under valgrind --tool=callgrind."""
    ref, new = pair["ref"], pair["new"]
    entries = [
        ("tarvex /z", [TARVEX, ref, new, "cg.tarvex", "/zo"]),
        ("mawk", ["mawk", AWK_NEW, ref, new]),
        ("gawk", ["gawk", AWK_NEW, ref, new]),
        ("python Counter", [sys.executable, os.path.join(PEERS, "counter.py"), "new", ref, new]),
        ("wc -l ref new", ["wc", "-l", ref, new]),
    ]
    rows = []
    for name, argv in entries:
        cg = os.path.join(workdir, "callgrind.%s.out" % name.split()[0])
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg] + argv,
                       cwd=workdir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = None
        with open(cg, errors="replace") as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total = int(line.split()[1])
        rows.append((name, total, cg))
    print()
    print("### J1 instruction counts, valgrind --tool=callgrind, %s lines" % human(pair["ref_lines"]))
    print()
    print("| command | instructions | per line of both files | / Tarvex |")
    print("|---|---:|---:|---:|")
    base = rows[0][1]
    for name, total, _ in rows:
        print("| %s | %s | %.0f | %.2f |" % (name, format(total, ","), total / pair["lines"], total / base))
    annotate = subprocess.run(["callgrind_annotate", "--inclusive=no", rows[0][2]], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, cwd=workdir).stdout.decode(errors="replace")
    print()
    print("Tarvex's functions by own instructions (callgrind_annotate):")
    print()
    print("```")
    shown = 0
    for line in annotate.splitlines():
        if re.match(r"^\s*[0-9,]+ \(", line) and "PROGRAM TOTALS" not in line:
            print(line.strip()[:140])
            shown += 1
            if shown == 15:
                break
    print("```")


def run_profile(cmds, env):
    """perf profile of every Tarvex command: its hottest symbols."""
    print()
    print("### perf profile of Tarvex's commands (cpu-clock samples, self time)")
    for c in cmds:
        if c.role != "tarvex":
            continue
        data = os.path.join(OUT, ".perf.data")
        subprocess.run(["perf", "record", "-F", "4999", "-o", data, "--"] + c.argv, cwd=c.cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--sort", "symbol",
                                 "--percent-limit", "2"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=env).stdout.decode(errors="replace")
        print()
        print("%s %s:" % (c.job, c.name))
        print("```")
        for line in report.splitlines():
            if line.strip() and not line.startswith("#"):
                print(line.rstrip()[:140])
        print("```")


def machine_facts():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = "?"
    try:
        with open("/proc/meminfo") as f:
            mem = "%.0f GB" % (int(f.readline().split()[1]) / 1e6)
    except OSError:
        pass
    return "nproc %d, %s, %s RAM, %s %s" % (os.cpu_count(), model, mem, platform.system(), platform.release())


def tool_versions():
    def first(argv):
        try:
            r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            return r.stdout.decode(errors="replace").splitlines()[0].strip()
        except (OSError, IndexError):
            return "?"
    return "; ".join([first(["mawk", "-W", "version"]), first(["gawk", "--version"]).split(",")[0],
                      "Python " + platform.python_version(), first(["sort", "--version"]),
                      first(["grep", "--version"]), first(["diff", "--version"])])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--lines", default="2M", help="reference-file lines, comma list (100k, 2M, ...)")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--warmup", type=int, default=1)
    p.add_argument("--pin", action="store_true", help="also run everything pinned to core 0")
    p.add_argument("--pin-only", action="store_true", help="run only pinned to core 0")
    p.add_argument("--core", type=int, default=0, help="the core of the pinned pass")
    p.add_argument("--jobs", default="J1,J2,J3,J4,J5,LB")
    p.add_argument("--changes", type=float, default=5.0, help="per cent of changed lines")
    p.add_argument("--eol", choices=("lf", "crlf"), default="lf")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--awk", choices=("gawk", "mawk"), default="gawk", help="awk of the J5 peers")
    p.add_argument("--tarvex-only", action="store_true", help="time only Tarvex and the lower bounds")
    p.add_argument("--skip", default="", help="leave out the peers whose names hold one of these words")
    p.add_argument("--timeout", type=int, default=900, help="seconds before a run is given up")
    p.add_argument("--slow", type=float, default=40.0, help="a command slower than this is run only once")
    p.add_argument("--no-check", action="store_true")
    p.add_argument("--callgrind", action="store_true", help="J1 instruction counts (use a small size)")
    p.add_argument("--profile", action="store_true", help="perf profile of each Tarvex command")
    p.add_argument("--build", action="store_true", help="rebuild the release configuration first")
    args = p.parse_args()
    args.jobs = [j.strip().upper() for j in args.jobs.split(",")]
    global args_core
    args_core = args.core
    sizes = [parse_count(x) for x in args.lines.split(",")]
    modes = [True] if args.pin_only else ([False, True] if args.pin else [False])

    ensure_tools(args)
    os.makedirs(OUT, exist_ok=True)
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    print("Command: bench/run.py %s" % " ".join(sys.argv[1:]))
    print("Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    print("Machine: %s" % machine_facts())
    print("Tools: %s" % tool_versions())
    scaling = collections.defaultdict(dict)
    results = []
    for lines in sizes:
        pair = make_pair(args, lines)
        workdir = prepare_workdir(lines)
        print()
        print("## %s lines: reference %d lines, new %d lines, %.1f MB together; %g %% changes, %s line ends, seed %d"
              % (human(lines), pair["ref_lines"], pair["new_lines"], pair["bytes"] / 1e6, args.changes,
                 args.eol.upper(), args.seed))
        if args.callgrind:
            run_callgrind(pair, workdir, env)
            continue
        for pin in modes:
            cmds = build_commands(args, pair, workdir)
            if args.tarvex_only:
                cmds = [c for c in cmds if c.role != "peer"]
            if args.skip:
                cmds = [c for c in cmds if c.role == "tarvex" or
                        not any(word in c.name for word in args.skip.split(","))]
            sys.stderr.write("%s lines%s: %d commands\n" % (human(lines), " pinned" if pin else "", len(cmds)))
            measure(cmds, args, pin, env)
            verdicts = {}
            notes = []
            if not args.no_check:
                tarvex_out = {"J1": os.path.join(workdir, "j1.tarvex"), "J2": os.path.join(workdir, "j2.tarvex"),
                              "J3": os.path.join(workdir, "j3.tarvex"), "J4": os.path.join(workdir, "j4.tarvex")}
                for _, name in J5_RESULTS:
                    tarvex_out["J5:" + name] = os.path.join(workdir, "j5_%s.tarvex" % name)
                model = []
                model_cache = lambda: model[0] if model else (model.append(Model(pair["ref"], pair["new"])) or model[0])
                for c in cmds:
                    if c.role == "peer" or c.check:
                        verdicts[c] = check_command(c, tarvex_out, model_cache, pair)
                    elif c.failed:
                        verdicts[c] = "not run: " + c.failed
                notes = check_self(tarvex_out, model_cache(), args.jobs) if "J4" in args.jobs else []
            print_table(cmds, verdicts, pin, pair, lines)
            print()
            for line in notes + targets(cmds, pin, pair):
                print("- " + line)
            for c in cmds:
                s = summarise(c)
                if c.role == "tarvex" and s:
                    scaling[(c.job, pin)][lines] = s["median"] / pair["lines"]
                elif c.role == "bound" and s:
                    # The lower bounds' own spread, for scale: the launch
                    # weighs more on small files for every program.
                    scaling[("LB " + c.name, pin)][lines] = s["median"] / pair["lines"]
                results.append({"lines": lines, "pinned": pin, "job": c.job, "command": c.name,
                                "summary": s, "times": c.times, "rss": c.rss, "failed": c.failed,
                                "output": verdicts.get(c, "")})
            sys.stdout.flush()
    if len(sizes) > 1 and scaling:
        print()
        print("### Tarvex: time per line of both files (ns), by size")
        print()
        print("| job | " + " | ".join(human(n) for n in sizes) + " | max / min | target 1.5 |")
        print("|---|" + "---:|" * (len(sizes) + 2))
        for (job, pin), per in sorted(scaling.items()):
            vals = [per.get(n) for n in sizes]
            got = [v for v in vals if v]
            spread = max(got) / min(got)
            verdict = "-" if job.startswith("LB") else "met" if spread <= 1.5 else "MISSED"
            print("| %s%s | %s | %.2f | %s |" % (job, " pinned" if pin else "",
                                                " | ".join("%.0f" % (v * 1e9) if v else "-" for v in vals),
                                                spread, verdict))
    if args.profile:
        for lines in sizes[-1:]:
            pair = make_pair(args, lines)
            run_profile([c for c in build_commands(args, pair, prepare_workdir(lines)) if c.role == "tarvex"], env)
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
