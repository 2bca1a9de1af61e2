#!/usr/bin/env python3
"""The speed table: Tarvex against the floor and its peers, row by row.

    bench/table.py [--lines 10M] [--small 2M] [--runs 5] [--warmup 1]
                   [--sets all,2,1] [--one 0] [--two 0,1] [--rows ID,...]
                   [--limit-kib 1048576] [--tmpdir DIR] [--out DIR]
                   [--limited [--limited-lines 100M] [--limited-limit 2G]]

Every row pairs one Tarvex command with one peer command (both printed as
they run). Every round runs every row's two commands once on every core set
(all cores, two cores and one core through taskset), interleaved, so that a
disturbance hits all alike; W warm-up rounds are not counted. The tables give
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
# (the peer is the floor; goal at most), "faster": peer / Tarvex (goal at least).
ROWS = [
    ("j1-wc", "J1 /z", "big", "/zo", "wc", "bound", False, {"all": 1.5, "1": 5.0}),
    ("j3-sort", "J3 /atlh", "big", "/atlho", "sort-j3", "faster", False, {"1": 5.0}),
    ("j1-sort", "J1 /z", "small", "/zo", "sort-j1", "faster", False, {"all": 20.0}),
    ("j1-ulimit", "J1 /z, ulimit -v", "big", "/zo", "sortS-j1", "faster", True, {"all": 3.5}),
    ("j3-ulimit", "J3 /atlh, ulimit -v", "big", "/atlho", "sortS-j3", "faster", True, {"all": 2.5}),
    ("j13-ulimit", "J1 + J3 in one run, ulimit -v", "big", "/zo j3.tarvex /atlho", "sortS-j13", "faster",
     True, {"all": 2.5}),
]
MEMORY_GOAL = 32.0          # input + B a line, in memory, the 10M pair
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


def peer_shell(kind, pair, cpus, limit_kib):
    ref, new = run.sq(pair["ref"]), run.sq(pair["new"])
    if kind == "wc":
        return "wc -l %s %s" % (ref, new)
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


def tarvex_shell(group, output, pair, limited, limit_kib):
    body = "%s %s %s %s %s" % (run.sq(run.TARVEX), run.sq(pair["ref"]), run.sq(pair["new"]), output, group)
    return ("ulimit -v %d; exec %s" % (limit_kib, body)) if limited else ("exec " + body)


def show(shell, pair):
    """A command as the reader would type it: the pair as ref and new."""
    text = shell.replace(run.sq(pair["ref"]), "ref").replace(run.sq(pair["new"]), "new")
    text = text.replace(run.sq(run.TARVEX), "tarvex")
    return text[5:] if text.startswith("exec ") else text


class Timed:
    def __init__(self, row, who, shell, cpus, workdir, output):
        self.row, self.who, self.shell, self.cpus = row, who, shell, cpus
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
    args = p.parse_args()
    run.TARVEX = os.path.abspath(args.tarvex)
    chosen = args.rows.split(",")
    rows = [r for r in ROWS if r[0] in chosen]
    sets = sets_of(args)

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
    for name, cpus in sets:
        for rid, title, key, group, peer, kind, limited, goals in rows:
            pair, w = pairs[key], workdirs[(key, name)]
            timed.append(Timed(rid, "tarvex", tarvex_shell(group, "t.tarvex", pair, limited, args.limit_kib),
                               cpus, w, "t.tarvex"))
            timed[-1].set = name
            timed.append(Timed(rid, "peer", peer_shell(peer, pair, cpus, args.limit_kib), cpus, w, None))
            timed[-1].set = name
    rounds = args.warmup + args.runs
    started = time.time()
    for r in range(rounds):
        counted = r >= args.warmup
        for c in timed:
            if c.failed:
                continue
            elapsed, rss, error = run_one(c, env, args.timeout, r == rounds - 1 and c.who == "tarvex")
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
            q = next(c for c in timed if c.row == rid and c.set == name and c.who == "peer")
            st, sq_ = stats(t), stats(q)
            ratio, verdict = "-", ""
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
            commands.append((label, show(t.shell, pairs[key]), show(q.shell, pairs[key])))
            results.append({"set": name, "cpus": cpus, "row": rid, "tarvex": show(t.shell, pairs[key]),
                            "peer": show(q.shell, pairs[key]), "tarvex_times": t.times, "peer_times": q.times,
                            "tarvex_rss": t.rss, "peer_rss": q.rss, "tarvex_cpu": t.cpu, "peer_cpu": q.cpu,
                            "digest": t.digest,
                            "failed": [t.failed, q.failed]})
        # Memory a line of the in-memory runs of the large pair.
        for rid, title, key, group, peer, kind, limited, goals in rows:
            if key != "big" or limited:
                continue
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
            print("- %s: `%s` against `%s`" % (label, tcmd, pcmd))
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
