#!/usr/bin/env bash
# Files larger than the memory a run may use: Tarvex's J1 (/z) and J3 (/atlh)
# against LC_ALL=C sort -S 1G (or --sort-buffer) with comm, under one memory
# limit, on all cores and pinned to core 0. The pair is generated here and
# removed afterwards.
#
#   bash bench/limited_run.sh                      # 100M lines a file, 2 GiB limit
#   bash bench/limited_run.sh --lines 10M --limit 2G --keep
#   BENCH_DIR=/big/disk bash bench/limited_run.sh --keep --peers-only
#   bash bench/limited_run.sh --cpus "all 0,1 0"  # all cores, cores 0 and 1, core 0
#   bash bench/limited_run.sh --lines 10M --limit 256M --sort-buffer 128M
#
# The limit is a memory control group (a systemd scope where systemd runs,
# else a group made by hand, which needs root); without either it falls back
# to an address-space limit (prlimit --as), which binds Tarvex's budget alike
# but is not the same thing for sort. Every command prints its wall time and
# peak RSS (of the largest process); Tarvex's new lines are compared with
# comm's as sets of lines. Needs the release build.
set -euo pipefail
cd "$(dirname "$0")/.."

lines=100M
limit=2G
keep=false
run_tarvex=true
run_peers=true
cpus="all 0"
sortBuffer=1G
while [ $# -gt 0 ]; do
  case "$1" in
    --lines) lines="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --keep) keep=true; shift ;;
    --tarvex-only) run_peers=false; shift ;;
    --peers-only) run_tarvex=false; shift ;;
    --cpus) cpus="$2"; shift 2 ;;
    --sort-buffer) sortBuffer="$2"; shift 2 ;;
    *) echo "usage: $0 [--lines N[k|M]] [--limit BYTES[K|M|G]] [--keep] [--tarvex-only|--peers-only]" \
            "[--cpus 'all 0 ...'] [--sort-buffer SIZE]" >&2
       exit 2 ;;
  esac
done

count() {  # 100M -> 100000000
  local n="${1%[kKmM]}"
  case "$1" in
    *k|*K) echo $((n * 1000)) ;;
    *m|*M) echo $((n * 1000000)) ;;
    *) echo "$1" ;;
  esac
}
bytes() {  # 2G -> 2147483648
  local n="${1%[kKmMgG]}"
  case "$1" in
    *k|*K) echo $((n << 10)) ;;
    *m|*M) echo $((n << 20)) ;;
    *g|*G) echo $((n << 30)) ;;
    *) echo "$1" ;;
  esac
}

program="$PWD/build/release/tarvex"
generator="$PWD/build/release/bench/tarvex_gen_pairs"
for tool in "$program" "$generator"; do
  [ -x "$tool" ] || { echo "$tool is missing: cmake --workflow --preset check" >&2; exit 1; }
done

work="${BENCH_DIR:-$PWD/bench/data/limited-$lines}"
mkdir -p "$work/tmp"
cleanup() {
  [ -n "${group:-}" ] && rmdir "$group" 2>/dev/null || true
  $keep || rm -rf "$work"
}
trap cleanup EXIT
cp message messageEN "$work/"
cd "$work"

if [ ! -s ref.txt ] || [ ! -s new.txt ]; then
  echo "generating $lines lines a file in $work"
  "$generator" --lines "$(count "$lines")" --out-ref ref.txt --out-new new.txt
fi
ls -l ref.txt new.txt

# How a command is put under the limit.
limitBytes=$(bytes "$limit")
group=""
if [ -d /run/systemd/system ] && command -v systemd-run >/dev/null; then
  limited=(systemd-run --quiet --scope -p "MemoryMax=$limitBytes" -p MemorySwapMax=0)
  how="systemd scope, MemoryMax=$limit"
elif [ -w /sys/fs/cgroup/memory ]; then
  group=/sys/fs/cgroup/memory/tarvex-bench-$$
  mkdir "$group"
  echo "$limitBytes" > "$group/memory.limit_in_bytes"
  limited=(sh -c 'echo $$ > "$0/tasks" && exec "$@"' "$group")
  how="cgroup v1 memory.limit_in_bytes=$limit"
elif [ -w /sys/fs/cgroup/cgroup.subtree_control ]; then
  group=/sys/fs/cgroup/tarvex-bench-$$
  mkdir "$group"
  echo "$limitBytes" > "$group/memory.max"
  limited=(sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group")
  how="cgroup v2 memory.max=$limit"
else
  limited=(prlimit "--as=$limitBytes")
  how="address space limit $limit (prlimit)"
fi
echo "limit: $how"

export TMPDIR="$work/tmp" LC_ALL=C SORT_BUFFER="$sortBuffer"
# Prints "label  seconds  peak-MB  status"; the command runs under the limit.
timed() {
  local label="$1"; shift
  local status=0
  /usr/bin/time -f "%e %M" -o time.txt "${limited[@]}" "$@" >/dev/null || status=$?
  read -r seconds kib < <(tail -n 1 time.txt)
  printf '%-34s %8s s %8d MB  status %d\n' "$label" "$seconds" $((kib / 1024)) "$status"
}

# Each core set of --cpus: "all" (no taskset) or a list for taskset -c.
for cores in $cpus; do
  pin=""; where="all cores"
  if [ "$cores" != all ]; then
    pin="taskset -c $cores"
    case "$cores" in *,*|*-*) where="cores $cores" ;; *) where="core $cores" ;; esac
  fi
  echo "--- $where"
  if $run_tarvex; then
    # shellcheck disable=SC2086
    timed "J1 tarvex /z ($where)" $pin "$program" ref.txt new.txt j1.tarvex /zo
    # shellcheck disable=SC2086
    timed "J3 tarvex /atlh ($where)" $pin "$program" ref.txt new.txt j3.tarvex /atlho
  fi
  if $run_peers; then
    timed "J1 sort+comm -13 ($where)" $pin bash -c \
      'sort -S "$SORT_BUFFER" ref.txt > ref.sorted && sort -S "$SORT_BUFFER" new.txt > new.sorted && comm -13 ref.sorted new.sorted > j1.comm'
    timed "J3 sort+comm ($where)" $pin bash -c \
      'sort -S "$SORT_BUFFER" ref.txt > ref.sorted && sort -S "$SORT_BUFFER" new.txt > new.sorted && comm ref.sorted new.sorted > j3.comm'
  fi
  if $run_tarvex && $run_peers; then
    # The new lines as sets: Tarvex writes them in file order with CR LF.
    if cmp -s <(tr -d '\r' < j1.tarvex | sort -S 1G) j1.comm; then
      echo "J1 outputs: the same lines"
    else
      echo "J1 outputs: DIFFERENT"
    fi
  fi
  rm -f ref.sorted new.sorted j1.* j3.*
done
