#!/usr/bin/env python3
"""The speed table: Tarvex against the floor and its peers, row by row.

    bench/table.py [--lines 10M] [--small 2M] [--runs 5] [--warmup 1]
                   [--sets all,2,1] [--one 0] [--two 0,1] [--rows ID,...]
                   [--limit-kib 1048576] [--tmpdir DIR] [--out DIR]
                   [--floor FILE] [--duckdb DIR] [--pause 6]
                   [--limited [--limited-lines 100M] [--limited-limit 2G]]

Every row pairs one Tarvex command with one peer command (both printed as
they run). Every round runs every row's two commands once on every core set
(all cores, two cores and one core through taskset), interleaved, so that a
disturbance hits all alike, Tarvex first in even rounds and the peer first in
odd ones; W warm-up rounds are not counted. The tables give
the median, minimum and maximum wall time of K rounds, the spread
((max - min) / median), the peak RSS, the ratio and the goal of the row.
Outputs are written to a tmpfs (/dev/shm unless --out) and removed after
each run. See bench/README.md ("The speed table").
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  the pair generator and the tool facts of the main benchmark

BENCH = run.BENCH
ROOT = run.ROOT

# Row: id, title, size ("big" or "small"), Tarvex switch group, peer, kind,
# address-space limit or not, the goals by core set. "bound": Tarvex / peer
# (the peer is the floor; goal at most), "faster": peer / Tarvex (goal at
# least), "seconds": Tarvex alone, each run after a pause (goal: its median
# seconds at most).
ROWS = [
    ("j1-floor", "J1 /z", "big", "/zo", "floor", "bound", False, {"all": 1.05, "1": 1.2}),
    ("j1-fresh", "J1 /z, one run after a pause", "big", "/zo", None, "seconds", False, {"1": 1.6}),
    ("j1-duckdb", "J1 /z", "big", "/zo", "duckdb", "faster", False, {}),
    ("j1-wc", "J1 /z", "big", "/zo", "wc", "bound", False, {"all": 1.5, "1": 5.0}),
    ("j3-sort", "J3 /atlh", "big", "/atlho", "sort-j3", "faster", False, {"1": 6.0}),
    ("j1-sort", "J1 /z", "small", "/zo", "sort-j1", "faster", False, {"all": 20.0}),
    ("j1-ulimit", "J1 /z, ulimit -v", "big", "/zo", "sortS-j1", "faster", True, {"all": 3.5}),
    ("j3-ulimit", "J3 /atlh, ulimit -v", "big", "/atlho", "sortS-j3", "faster", True, {"all": 2.5}),
    ("j13-ulimit", "J1 + J3 in one run, ulimit -v", "big", "/zo j3.tarvex /atlho", "sortS-j13", "faster",
     True, {"all": 2.5}),
    # Both inputs through pipes beyond the budget, against the same run on the files.
    ("j1-pipe", "J1 /z, pipes, ulimit -v", "big", "/zo", "tarvex-files", "bound", True, {"all": 1.3}),
]
PIPED_ROWS = {"j1-pipe"}  # the rows whose Tarvex reads both inputs through `<(cat ...)`
MEMORY_GOAL = 24.0          # input + B a line, in memory, the 10M pair
LIMITED_GOALS = {"J1": 6.0, "J3": 4.0}  # 100M pair, control group, all cores


def sets_of(args):
    named = {"all": None, "2": args.two, "1": args.one}
    return [(name, named[name]) for name in args.sets.split(",")]


def set_title(name, cpus):
    return "all %d cores" % os.cpu_count() if cpus is None else "%s core%s (taskset -c %s)" % (
        name, "" if name == "1" else "s", cpus)


def sort_cmd(cpus, extra=""):
    """sort as the peer runs it: one thread a core of the set."""
    parallel = "" if cpus is None else " --parallel=%d" % len(cpus.split(","))
    return "sort%s%s" % (parallel, extra)


# The peers that write the result of J1 into a file of the working
# directory; their bytes are compared with Tarvex's.
PEER_OUTPUTS = {"floor": "f.floor", "duckdb": "d.duckdb", "tarvex-files": "f.tarvex"}

# J1 in DuckDB (its Node.js package ships the engine): the lines of NEW
# without a partner in REF, in NEW's order, ended by CR LF as Tarvex writes
# them. A file's lines are numbered in file order (no empty last line behind
# a final line feed); the k-th occurrence of a text in NEW pairs with the
# k-th in REF, so that EXCEPT ALL of (text, k) gives the unpaired ones.
DUCKDB_SCRIPT = r"""import { DuckDBInstance } from '@duckdb/node-api';
const [ref, nw, out] = process.argv.slice(2);
const db = await DuckDBInstance.create(':memory:');
const c = await db.connect();
const lit = (s) => "'" + s.replaceAll("'", "''") + "'";
const lines = (f) => `(SELECT unnest(l) AS line, unnest(generate_series(1, len(l))) AS pos FROM
  (SELECT string_split(CASE WHEN right(content, 1) = E'\n' THEN content[1:-2] ELSE content END,
                       E'\n') AS l FROM read_text(${lit(f)})))`;
await c.run(`COPY (
  WITH nk AS (SELECT line, pos, row_number() OVER (PARTITION BY line ORDER BY pos) AS k
              FROM ${lines(nw)}),
       rk AS (SELECT line, row_number() OVER (PARTITION BY line) AS k FROM ${lines(ref)}),
       unpaired AS (SELECT line, k FROM nk EXCEPT ALL SELECT line, k FROM rk)
  SELECT nk.line || E'\r' FROM nk JOIN unpaired USING (line, k) ORDER BY nk.pos
) TO ${lit(out)} (FORMAT csv, HEADER false, DELIMITER E'\x01', QUOTE '', ESCAPE '')`);
"""


def prepare_floor(path):
    """The floor program compiled from its source (again when the source is
    newer); its path, or None with the reason."""
    if not os.path.isfile(path):
        return None, "%s is missing" % path
    binary = os.path.join(run.OUT, "j1_floor")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(path):
        os.makedirs(run.OUT, exist_ok=True)
        cmd = ["g++", "-O2", "-std=c++17", "-march=native", "-pthread", "-o", binary, path]
        sys.stderr.write("compiling %s\n" % " ".join(cmd))
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            return None, "%s does not compile: %s" % (path, proc.stdout.decode(errors="replace")[-300:])
    return binary, None


def prepare_duckdb(folder):
    """DuckDB's Node.js package in `folder` (installed there with npm when it
    is not yet) and the script of J1 beside it; the script's path, or None
    with the reason."""
    if shutil.which("node") is None:
        return None, "Node.js is not installed"
    package = os.path.join(folder, "node_modules", "@duckdb", "node-api")
    if not os.path.isdir(package):
        if shutil.which("npm") is None:
            return None, "npm is not installed"
        os.makedirs(folder, exist_ok=True)
        cmd = ["npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "@duckdb/node-api"]
        sys.stderr.write("installing DuckDB: %s\n" % " ".join(cmd))
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0 or not os.path.isdir(package):
            return None, "@duckdb/node-api could not be installed (npm: %s)" % (
                proc.stdout.decode(errors="replace").strip().splitlines() or ["no output"])[-1]
    script = os.path.join(folder, "j1_except_all.mjs")
    with open(script, "w") as f:
        f.write(DUCKDB_SCRIPT)
    return script, None


def peer_threads(cpus):
    return os.cpu_count() if cpus is None else len(cpus.split(","))


def peer_shell(kind, pair, cpus, limit_kib, tools=None):
    ref, new = run.sq(pair["ref"]), run.sq(pair["new"])
    if kind == "floor":
        # One core: one table; more: cache-sized partitions on every core.
        threads = peer_threads(cpus)
        how = "-a direct" if threads == 1 else "-a part -l mmapnp"
        return "%s -t %d %s -o %s %s %s" % (run.sq(tools["floor"]), threads, how, PEER_OUTPUTS["floor"], ref, new)
    if kind == "duckdb":
        return "node %s %s %s %s" % (run.sq(tools["duckdb"]), ref, new, PEER_OUTPUTS["duckdb"])
    if kind == "wc":
        return "wc -l %s %s" % (ref, new)
    if kind == "tarvex-files":
        return tarvex_shell("/zo", PEER_OUTPUTS[kind], pair, True, limit_kib)
    if kind in ("sort-j1", "sortS-j1"):
        s = sort_cmd(cpus, " -S 200M" if kind == "sortS-j1" else "")
        body = "comm -13 <(%s %s) <(%s %s)" % (s, ref, s, new)
    elif kind == "sortS-j13":
        # Both peers, one after the other, as one command.
        s = sort_cmd(cpus, " -S 200M")
        body = "comm -13 <(%s %s) <(%s %s); comm --output-delimiter=$'\\x01' <(%s %s) <(%s %s)" % (
            s, ref, s, new, s, ref, s, new)
    else:
        s = sort_cmd(cpus, " -S 200M" if kind == "sortS-j3" else "")
        body = "comm --output-delimiter=$'\\x01' <(%s %s) <(%s %s)" % (s, ref, s, new)
    return ("ulimit -v %d; %s" % (limit_kib, body)) if kind.startswith("sortS") else body


def tarvex_shell(group, output, pair, limited, limit_kib, piped=False):
    ref, new = run.sq(pair["ref"]), run.sq(pair["new"])
    if piped:
        ref, new = "<(cat %s)" % ref, "<(cat %s)" % new
    body = "%s %s %s %s %s" % (run.sq(run.TARVEX), ref, new, output, group)
    return ("ulimit -v %d; exec %s" % (limit_kib, body)) if limited else ("exec " + body)


def show(shell, pair):
    """A command as the reader would type it: the pair as ref and new."""
    text = shell.replace(run.sq(pair["ref"]), "ref").replace(run.sq(pair["new"]), "new")
    text = text.replace(run.sq(run.TARVEX), "tarvex")
    for tool, name in SHOWN_TOOLS.items():
        text = text.replace(run.sq(tool), name)
    return text[5:] if text.startswith("exec ") else text


SHOWN_TOOLS = {}  # a peer program's path: the name it is shown by


class Timed:
    def __init__(self, row, who, shell, cpus, workdir, output, pause=0):
        self.row, self.who, self.shell, self.cpus, self.pause = row, who, shell, cpus, pause
        self.workdir, self.output = workdir, output
        self.times, self.rss, self.cpu, self.failed, self.digest = [], [], [], None, None


def cpu_seconds(path):
    """User plus system time of /usr/bin/time -v: on a shared core the wall
    time also holds the waits for the core, this does not."""
    total = 0.0
    with open(path, errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("User time (seconds)") or line.startswith("System time (seconds)"):
                total += float(line.rsplit(":", 1)[1])
    return total


def run_one(c, env, timeout, keep_digest):
    if c.pause:
        # The system has taken back the memory of the runs before: the run
        # gets fresh pages, as a user's single run does.
        time.sleep(c.pause)
    tfile = os.path.join(c.workdir, ".time-v")
    prefix = [] if c.cpus is None else ["taskset", "-c", c.cpus]
    argv = prefix + ["/usr/bin/time", "-v", "-o", tfile, "bash", "-c", c.shell + "; wait"]
    out_path = os.path.join(c.workdir, c.who + ".out")
    with open(out_path, "wb") as out:
        status, elapsed = run.timed_run(argv, out, c.workdir, env, timeout)
        if status is None:
            return None, None, "timeout after %d s" % timeout
    rss = run.parse_time_v(tfile)
    c.last_cpu = cpu_seconds(tfile)
    made = os.path.join(c.workdir, c.output) if c.output else out_path
    if keep_digest and os.path.exists(made):
        h = hashlib.blake2b(digest_size=16)
        with open(made, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 22), b""):
                h.update(chunk)
        c.digest = h.hexdigest()
    # Result files of the switch group beside the first (a row of several results).
    extra = [os.path.join(c.workdir, w) for w in c.shell.split()[1:] if c.who == "tarvex" and w.endswith(".tarvex")]
    for path in [out_path, made] + extra:
        if os.path.exists(path):
            os.remove(path)
    if status != 0:
        return None, None, "exit status %d" % status
    return elapsed, rss, None


def stats(c):
    if not c.times:
        return None
    med = statistics.median(c.times)
    return {"median": med, "min": min(c.times), "max": max(c.times),
            "spread": (max(c.times) - min(c.times)) / med, "rss": statistics.median(c.rss),
            "cpu": statistics.median(c.cpu)}


def fmt(s):
    return "%.3f" % s if s < 10 else "%.2f" % s


def cell(st):
    if st is None:
        return "-", "-", "-"
    return fmt(st["median"]), "%s - %s" % (fmt(st["min"]), fmt(st["max"])), "%.0f %%" % (100 * st["spread"])


def limited_rows(args):
    """bench/limited_run.sh on the core sets; returns its lines parsed."""
    cpus = " ".join("all" if c is None else c for _, c in sets_of(args))
    cmd = ["bash", os.path.join(BENCH, "limited_run.sh"), "--lines", args.limited_lines,
           "--limit", args.limited_limit, "--cpus", cpus]
    sys.stderr.write("running %s\n" % " ".join(cmd))
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=ROOT)
    text = proc.stdout.decode(errors="replace")
    found = {}
    for line in text.splitlines():
        m = re.match(r"^(J[13]) (tarvex|sort\+comm)\S* .*\((.*)\)\s+([0-9.]+) s\s+([0-9]+) MB\s+status ([0-9]+)", line)
        if m:
            found[(m.group(1), m.group(2), m.group(3))] = (float(m.group(4)), int(m.group(5)), int(m.group(6)))
    return text, found, proc.returncode


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--lines", default="10M", help="reference lines of the large pair")
    p.add_argument("--small", default="2M", help="reference lines of the small pair (row j1-sort)")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--warmup", type=int, default=1)
    p.add_argument("--sets", default="all,2,1", help="core sets: all, 2, 1")
    p.add_argument("--one", default="0", help="the core of the one-core set")
    p.add_argument("--two", default="0,1", help="the cores of the two-core set")
    p.add_argument("--rows", default=",".join(r[0] for r in ROWS))
    p.add_argument("--limit-kib", type=int, default=1 << 20, help="ulimit -v of the limited rows (KiB)")
    p.add_argument("--tmpdir", default=os.path.join(run.OUT, "tmp"),
                   help="TMPDIR of the limited rows (spill files, sort's runs); on disk by default")
    p.add_argument("--out", default="/dev/shm/tarvex-bench" if os.path.isdir("/dev/shm") else
                   os.path.join(run.OUT, "table"), help="where outputs go (a tmpfs)")
    p.add_argument("--timeout", type=int, default=900)
    p.add_argument("--tarvex", default=run.TARVEX, help="the program to time (default: the release build)")
    p.add_argument("--limited", action="store_true", help="also the 100M pair under a control group "
                   "(bench/limited_run.sh: minutes, a disk of 30 GB and cgroup rights)")
    p.add_argument("--limited-lines", default="100M")
    p.add_argument("--limited-limit", default="2G")
    p.add_argument("--floor", default=os.path.join(os.path.dirname(ROOT), "shared", "yardsticks", "j1_floor.cpp"),
                   help="the source of the floor program (row j1-floor)")
    p.add_argument("--duckdb", default=os.path.join(run.OUT, "duckdb"),
                   help="where DuckDB's Node.js package is (installed there when missing; row j1-duckdb)")
    p.add_argument("--pause", type=float, default=6.0, help="seconds before each run of row j1-fresh")
    args = p.parse_args()
    run.TARVEX = os.path.abspath(args.tarvex)
    chosen = args.rows.split(",")
    rows = [r for r in ROWS if r[0] in chosen]
    sets = sets_of(args)
    # Rows whose peer cannot be had here are left out, with a line that says why.
    left_out, tools = [], {}
    for rid, peer, prepare, where in (("j1-floor", "floor", prepare_floor, args.floor),
                                      ("j1-duckdb", "duckdb", prepare_duckdb, args.duckdb)):
        if rid not in chosen:
            continue
        tool, reason = prepare(where)
        if tool is None:
            left_out.append("Row %s left out: %s." % (rid, reason))
            sys.stderr.write(left_out[-1] + "\n")
            rows = [r for r in rows if r[0] != rid]
        else:
            tools[peer] = tool
            SHOWN_TOOLS[tool] = {"floor": "j1_floor", "duckdb": "j1_except_all.mjs"}[peer]

    run.ensure_tools(argparse.Namespace(build=False))
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    os.makedirs(args.tmpdir, exist_ok=True)
    env["TMPDIR"] = args.tmpdir
    gen = argparse.Namespace(changes=5.0, eol="lf", seed=1)
    pairs = {}
    for key, text in (("big", args.lines), ("small", args.small)):
        if any(r[2] == key for r in rows):
            pairs[key] = run.make_pair(gen, run.parse_count(text))
    workdirs = {}
    for name, _ in sets:
        for key in pairs:
            w = os.path.join(args.out, "%s-%s" % (key, name))
            os.makedirs(w, exist_ok=True)
            for f in ("message", "messageEN"):
                shutil.copy(os.path.join(ROOT, f), w)
            workdirs[(key, name)] = w

    timed = []
    # A row's commands, in the order of its even rounds; odd rounds run them
    # the other way round, so that neither command always follows the one
    # before it (a run right after one that freed much memory takes its
    # pages afresh on a virtual machine that hands freed memory back).
    turns = []
    for name, cpus in sets:
        for rid, title, key, group, peer, kind, limited, goals in rows:
            pair, w = pairs[key], workdirs[(key, name)]
            timed.append(Timed(rid, "tarvex", tarvex_shell(group, "t.tarvex", pair, limited, args.limit_kib,
                                                            rid in PIPED_ROWS),
                               cpus, w, "t.tarvex", args.pause if kind == "seconds" else 0))
            timed[-1].set = name
            turns.append([timed[-1]])
            if peer is None:
                continue
            timed.append(Timed(rid, "peer", peer_shell(peer, pair, cpus, args.limit_kib, tools), cpus, w,
                               PEER_OUTPUTS.get(peer)))
            timed[-1].set = name
            turns[-1].append(timed[-1])
    rounds = args.warmup + args.runs
    started = time.time()
    for r in range(rounds):
        counted = r >= args.warmup
        for c in [c for turn in turns for c in (turn if r % 2 == 0 else turn[::-1])]:
            if c.failed:
                continue
            keep = r == rounds - 1 and (c.who == "tarvex" or c.output is not None)
            elapsed, rss, error = run_one(c, env, args.timeout, keep)
            if error:
                c.failed = error
            elif counted:
                c.times.append(elapsed)
                c.rss.append(rss)
                c.cpu.append(c.last_cpu)
        sys.stderr.write("  round %d/%d done (%.0f s)%s\n" % (r + 1, rounds, time.time() - started,
                                                            "" if counted else " (warm-up)"))

    print("Command: bench/table.py %s" % " ".join(sys.argv[1:]))
    print("Date: %s; Tarvex %s" % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), run.TARVEX))
    print("Machine: %s" % run.machine_facts())
    print("Load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for key, pair in pairs.items():
        print("Pair %s: %s and %s, %d lines, %.1f MB together" % (
            key, os.path.basename(pair["ref"]), os.path.basename(pair["new"]), pair["lines"], pair["bytes"] / 1e6))
    print("%d interleaved rounds (%d warm-up); outputs under %s; TMPDIR=%s; ulimit -v %d KiB" % (
        args.runs, args.warmup, args.out, args.tmpdir, args.limit_kib))
    for line in left_out:
        print(line)
    results = []
    for name, cpus in sets:
        print()
        print("### %s" % set_title(name, cpus))
        print()
        print("| row | Tarvex median s | min - max | spread | cpu s | peak MB | peer median s | min - max | spread "
              "| cpu s | peak MB | ratio | goal |")
        print("|---|---:|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---|")
        commands = []
        for rid, title, key, group, peer, kind, limited, goals in rows:
            t = next(c for c in timed if c.row == rid and c.set == name and c.who == "tarvex")
            q = next((c for c in timed if c.row == rid and c.set == name and c.who == "peer"), None)
            if q is None:
                # Tarvex alone: no peer stands beside it.
                q = Timed(rid, "peer", "", cpus, None, None)
                q.failed = None
            st, sq_ = stats(t), stats(q)
            ratio, verdict = "-", ""
            if st and kind == "seconds":
                ratio = "%s s" % fmt(st["median"])
                goal = goals.get(name)
                if goal:
                    verdict = "<= %g s: %s" % (goal, "met" if st["median"] <= goal else "MISSED")
            if st and sq_:
                value = st["median"] / sq_["median"] if kind == "bound" else sq_["median"] / st["median"]
                ratio = ("%.2fx peer" if kind == "bound" else "%.2fx faster") % value
                goal = goals.get(name)
                if goal:
                    ok = value <= goal if kind == "bound" else value >= goal
                    verdict = "%s %g: %s" % ("<=" if kind == "bound" else ">=", goal, "met" if ok else "MISSED")
            tm, tr, ts = cell(st)
            pm, pr, ps = cell(sq_)
            label = "%s, %s pair" % (title, run.human(run.parse_count(args.lines if key == "big" else args.small)))
            fail = " (%s / %s)" % (t.failed, q.failed) if t.failed or q.failed else ""
            print("| %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                label, fail, tm, tr, ts, fmt(st["cpu"]) if st else "-", "%.0f" % (st["rss"] / 1e6) if st else "-",
                pm, pr, ps, fmt(sq_["cpu"]) if sq_ else "-", "%.0f" % (sq_["rss"] / 1e6) if sq_ else "-",
                ratio, verdict))
            if kind == "seconds":
                label += ", %g s before each" % args.pause
            commands.append((label, show(t.shell, pairs[key]), show(q.shell, pairs[key]) if q.shell else None))
            results.append({"set": name, "cpus": cpus, "row": rid, "tarvex": show(t.shell, pairs[key]),
                            "peer": show(q.shell, pairs[key]), "tarvex_times": t.times, "peer_times": q.times,
                            "tarvex_rss": t.rss, "peer_rss": q.rss, "tarvex_cpu": t.cpu, "peer_cpu": q.cpu,
                            "digest": t.digest,
                            "failed": [t.failed, q.failed]})
        # Memory a line of the in-memory runs of the large pair.
        measured = set()
        for rid, title, key, group, peer, kind, limited, goals in rows:
            # Once a switch group, from a row whose runs come without a pause.
            if key != "big" or limited or kind == "seconds" or group in measured:
                continue
            measured.add(group)
            t = next(c for c in timed if c.row == rid and c.set == name and c.who == "tarvex")
            st = stats(t)
            if st:
                pair = pairs[key]
                per_line = (st["rss"] - pair["bytes"]) / pair["lines"]
                print("| memory of %s in memory: input + B a line | %.1f | | | | %.0f | | | | | | | <= %g: %s |" % (
                    title, per_line, st["rss"] / 1e6, MEMORY_GOAL, "met" if per_line <= MEMORY_GOAL else "MISSED"))
        print()
        print("Commands (%s; ref and new are the pair's files, every command with LC_ALL=C, stdout to a file):"
              % set_title(name, cpus))
        print()
        for label, tcmd, pcmd in commands:
            print("- %s: `%s` against `%s`" % (label, tcmd, pcmd) if pcmd else "- %s: `%s` alone" % (label, tcmd))
    # The same results everywhere: every Tarvex run of a job and pair, in
    # memory and external, on every core set, made the same bytes.
    groups = {}
    for c in timed:
        if c.who == "tarvex" and c.digest:
            row = next(r for r in rows if r[0] == c.row)
            groups.setdefault((row[2], row[3]), set()).add(c.digest)
    print()
    for (key, group), digests in sorted(groups.items()):
        size = run.human(run.parse_count(args.lines if key == "big" else args.small))
        print("- results of %s, %s pair, in memory and external on every core set: %s" % (
            group[:-1], size, "byte-identical" if len(digests) == 1 else "DIFFERENT (%d versions)" % len(digests)))
    # The peers that write J1's result: the same bytes as Tarvex's.
    for c in timed:
        if c.who == "peer" and c.digest:
            mine = next((t.digest for t in timed if t.who == "tarvex" and t.row == c.row and t.set == c.set), None)
            print("- result of the peer of %s on %s: %s" % (
                c.row, set_title(c.set, c.cpus), "the same bytes as Tarvex's" if c.digest == mine else "DIFFERENT from Tarvex's"))

    if args.limited:
        text, found, status = limited_rows(args)
        print()
        print("### %s pair under a %s control group (bench/limited_run.sh, exit status %d)" % (
            args.limited_lines, args.limited_limit, status))
        print()
        print("| row | Tarvex s | peak MB | sort -S 1G + comm s | peak MB | ratio | goal |")
        print("|---|---:|---:|---:|---:|---:|---|")
        for name, cpus in sets:
            where = "all cores" if cpus is None else ("core %s" % cpus if name == "1" else "cores %s" % cpus)
            for job in ("J1", "J3"):
                t, q = found.get((job, "tarvex", where)), found.get((job, "sort+comm", where))
                ratio, verdict = "-", ""
                if t and q and t[2] == 0 and q[2] == 0:
                    value = q[0] / t[0]
                    ratio = "%.2fx faster" % value
                    goal = LIMITED_GOALS[job] if name == "all" else None
                    if goal:
                        verdict = ">= %g: %s" % (goal, "met" if value >= goal else "MISSED")
                print("| %s, %s | %s | %s | %s | %s | %s | %s |" % (
                    job, where, "%.1f" % t[0] if t else "-", t[1] if t else "-", "%.1f" % q[0] if q else "-",
                    q[1] if q else "-", ratio, verdict))
        print()
        print("```")
        print(text.rstrip())
        print("```")
    os.makedirs(run.OUT, exist_ok=True)
    with open(os.path.join(run.OUT, "table.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
