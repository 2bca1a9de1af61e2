#!/usr/bin/env python3
"""Files larger than memory: Tarvex under a memory limit against sort and comm.

Generates a pair with tarvex_gen_pairs (default 100M lines, about 6 GB each),
runs Tarvex J1 (/z) and J3 (/atlh) and `LC_ALL=C sort -S <buffer>` with comm
for the same jobs, every command under the same memory limit (a memory
control group of its own; systemd-run or prlimit where that cannot be made),
on all cores and pinned to one core, and prints a table. With --in-memory
Tarvex also runs without the limit and a budget of its own, and the results
of the two modes are compared byte for byte. The generated files and outputs
are removed at the end unless --keep is given.

    python3 bench/external.py                          # 100M lines under 2 GiB
    python3 bench/external.py --lines 10M --in-memory  # the 10M pair in both modes
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def count(text):
    units = {"k": 10**3, "M": 10**6, "G": 10**9}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1].upper()] if text[-1].upper() in units else int(text)


def own_memory_group():
    """The memory control group of this process (v2 or v1), or None."""
    with open("/proc/self/cgroup") as lines:
        for line in lines:
            ident, controllers, path = line.rstrip("\n").split(":", 2)
            if ident == "0" and controllers == "" and os.path.exists("/sys/fs/cgroup/cgroup.controllers"):
                return ("v2", "/sys/fs/cgroup" + path)
            if "memory" in controllers.split(","):
                return ("v1", "/sys/fs/cgroup/memory" + path)
    return None


class Limit:
    """Runs commands with at most `limit` bytes of memory."""

    def __init__(self, limit):
        self.limit = limit
        self.group = None
        self.prefix = []
        found = own_memory_group()
        if found:
            kind, parent = found
            group = os.path.join(parent, "tarvex-bench-" + uuid.uuid4().hex[:8])
            try:
                os.mkdir(group)
                name = "memory.max" if kind == "v2" else "memory.limit_in_bytes"
                with open(os.path.join(group, name), "w") as out:
                    out.write(str(limit))
                if kind == "v2":
                    with open(os.path.join(group, "memory.swap.max"), "w") as out:
                        out.write("0")
                self.group = group
                self.how = f"control group {kind} ({name} = {limit})"
                return
            except OSError:
                if os.path.isdir(group):
                    os.rmdir(group)
        if shutil.which("systemd-run") and subprocess.run(
                ["systemd-run", "--scope", "-q", "true"], capture_output=True).returncode == 0:
            self.prefix = ["systemd-run", "--scope", "-q", "-p", f"MemoryMax={limit}"]
            self.how = f"systemd-run --scope -p MemoryMax={limit}"
        else:
            self.prefix = ["prlimit", f"--as={limit}"]
            self.how = f"prlimit --as={limit} (address space, not memory)"

    def wrap(self, command):
        if self.group:
            procs = os.path.join(self.group, "cgroup.procs")
            return ["sh", "-c", f'echo $$ > {procs} && exec "$@"', "limited"] + command
        return self.prefix + command

    def close(self):
        if self.group:
            for _ in range(50):
                try:
                    os.rmdir(self.group)
                    return
                except OSError:
                    time.sleep(0.1)


def timed(command, cwd, pin):
    """Wall seconds, peak RSS in MB and status of one command."""
    if pin:
        command = ["taskset", "-c", "0"] + command
    report = os.path.join(cwd, "time.txt")
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          env=dict(os.environ, LC_ALL="C"))
    seconds = time.perf_counter() - started
    rss = 0
    try:
        with open(report) as lines:
            rss = int(lines.read().split()[-1]) // 1024
    except (OSError, ValueError, IndexError):
        pass
    return seconds, rss, done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", default="100M")
    parser.add_argument("--limit", default="2G", help="memory limit of every command")
    parser.add_argument("--sort-buffer", default="1G", help="sort -S")
    parser.add_argument("--dir", default=os.path.join(ROOT, "bench", "data-external"))
    parser.add_argument("--tarvex", default=os.path.join(ROOT, "build", "release", "tarvex"))
    parser.add_argument("--gen", default=os.path.join(ROOT, "build", "release", "bench", "tarvex_gen_pairs"))
    parser.add_argument("--in-memory", action="store_true",
                        help="also run Tarvex in memory, unlimited, and compare the results")
    parser.add_argument("--no-pin", action="store_true", help="all cores only")
    parser.add_argument("--keep", action="store_true", help="keep the files")
    args = parser.parse_args()

    lines = count(args.lines)
    os.makedirs(args.dir, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "messageEN"), args.dir)
    ref, new = os.path.join(args.dir, "ref.txt"), os.path.join(args.dir, "new.txt")
    limit = Limit(size(args.limit))
    rows = []
    try:
        if not (os.path.exists(ref) and os.path.exists(new)):
            subprocess.run([args.gen, "--lines", str(lines), "--out-ref", ref, "--out-new", new],
                           check=True)
        input_mb = (os.path.getsize(ref) + os.path.getsize(new)) / 1e6
        print(f"pair: {lines} lines, {input_mb:.0f} MB; limit: {limit.how}", flush=True)
        sort = f"sort -S {args.sort_buffer}"
        jobs = [("J1", "/z", f"comm -13 <({sort} ref.txt) <({sort} new.txt) > comm_J1.txt"),
                ("J3", "/atlh", f"comm <({sort} ref.txt) <({sort} new.txt) > comm_J3.txt")]
        for pin in ([False] if args.no_pin else [False, True]):
            cores = "one core" if pin else "all cores"
            for job, switch, peer in jobs:
                out = f"external_{job}.txt"
                tarvex = limit.wrap([args.tarvex, "ref.txt", "new.txt", out, switch + "o"])
                seconds, rss, status = timed(tarvex, args.dir, pin)
                rows.append((job, cores, f"tarvex {switch} (external)", seconds, rss, status))
                if args.in_memory:
                    inside = f"memory_{job}.txt"
                    seconds, rss, status = timed([args.tarvex, "ref.txt", "new.txt", inside,
                                                  switch + "o"], args.dir, pin)
                    same = filecmp.cmp(os.path.join(args.dir, out), os.path.join(args.dir, inside),
                                       shallow=False)
                    rows.append((job, cores, f"tarvex {switch} (in memory, no limit)", seconds,
                                 rss, status, "identical" if same else "DIFFERENT"))
                seconds, rss, status = timed(limit.wrap(["bash", "-c", peer]), args.dir, pin)
                rows.append((job, cores, f"{sort} + comm", seconds, rss, status))
                print(*rows[-1], flush=True)
    finally:
        limit.close()
        if not args.keep:
            shutil.rmtree(args.dir, ignore_errors=True)

    print()
    print("| job | cores | command | s | peak RSS MB | status | output |")
    print("|---|---|---|---:|---:|---:|---|")
    for row in rows:
        job, cores, name, seconds, rss, status = row[:6]
        note = row[6] if len(row) > 6 else ""
        print(f"| {job} | {cores} | {name} | {seconds:.2f} | {rss} | {status} | {note} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
