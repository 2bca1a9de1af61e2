#!/usr/bin/env python3
"""Peer for the benchmark: the new, deleted or same lines of two files with
collections.Counter, occurrence by occurrence, in file order.

    counter.py new REF NEW      lines of NEW beyond their count in REF
    counter.py deleted REF NEW  lines of REF beyond their count in NEW
    counter.py same REF NEW     lines of REF paired with a line of NEW

Lines are split at LF only and compared as bytes; the output ends every line
with LF."""
import sys
from collections import Counter


def lines(path):
    with open(path, "rb") as f:
        parts = f.read().split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def main():
    mode, ref, new = sys.argv[1:4]
    base, walk = (ref, new) if mode == "new" else (new, ref)
    counts = Counter(lines(base))
    keep_paired = mode == "same"
    out = []
    for line in lines(walk):
        if counts[line] > 0:
            counts[line] -= 1
            if keep_paired:
                out.append(line)
        elif not keep_paired:
            out.append(line)
    if out:
        sys.stdout.buffer.write(b"\n".join(out) + b"\n")


main()
