#!/usr/bin/env bash
# Times quillmere-cli against `cp -ru` and `rsync -rt --update` on generated trees,
# side by side in one run, and prints medians and ratios to `cp -ru`. Absolute times
# on a small machine are noisy; the ratios measured in the same run are what count.
#
#   bench/compare.sh [--quick] [--only a|b|c|e[,...]] [--runs N] [--cli PATH] [--keep]
#
# See bench/README.md for the workloads. Nothing here is a test: never register it
# in CTest.
set -euo pipefail

invocation=$(printf '%q ' "$0" "$@")

usage() {
  cat <<'EOF'
usage: bench/compare.sh [--quick] [--only a|b|c|e[,...]] [--runs N] [--cli PATH] [--keep]

  --quick      small workloads for a smoke run (10,000 files, a 256 MiB file, 100,000
               tiny files, 3 runs)
  --only LIST  run only the workloads named (comma-separated): (a) many small files,
               (b) one large file, (c) a million tiny files or (e) the small files
               updated on an exFAT stick (FUSE; needs root); (c) and (e) only run
               when asked for
  --runs N     timed runs per tool and measurement (default 10, 3 with --quick);
               the large file always gets at least 20 (10 with --quick), the million
               files 3 unless --runs is given
  --cli PATH   time this quillmere-cli instead of building build/release/cli/quillmere-cli
               (also QUILLMERE_CLI=PATH)
  --keep       keep the generated trees and hyperfine JSON in the work folder

The work folder is ${BENCH_DIR:-${TMPDIR:-/tmp}/quillmere-bench}; everything the
script makes there is removed at the end unless --keep is given, except the source
tree of (c), which is kept in its cache/ folder for the next run.
EOF
}

log() { printf 'compare: %s\n' "$*"; }
die() {
  printf 'compare: FAILED: %s\n' "$*" >&2
  exit 1
}

quick=0
only=
runs=
runs_given=0
cli=${QUILLMERE_CLI:-}
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --only)
      [ $# -ge 2 ] || die "--only needs a list of a, b, c and e"
      only=$2
      shift
      ;;
    --runs)
      [ $# -ge 2 ] || die "--runs needs a number"
      runs=$2
      runs_given=1
      shift
      ;;
    --cli)
      [ $# -ge 2 ] || die "--cli needs a path"
      cli=$2
      shift
      ;;
    --keep) keep=1 ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      die "unknown argument: $1"
      ;;
  esac
  shift
done
[[ -z "$only" || "$only" =~ ^[abce](,[abce])*$ ]] ||
  die "--only takes a comma-separated list of a, b, c and e, not '$only'"
if [ -n "$runs" ]; then
  [[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs takes a positive number, not '$runs'"
fi

if [ "$quick" -eq 1 ]; then
  tops=10 subs=10 per_folder=100
  big_mib=256
  : "${runs:=3}"
else
  tops=10 subs=100 per_folder=100
  big_mib=2048
  : "${runs:=10}"
fi
n_files=$((tops * subs * per_folder))
# Large-file times swing widely on small and virtual machines (bench/README.md), so
# (b) always gets enough runs for a meaningful minimum and a steadier median.
runs_b_floor=$((quick ? 10 : 20))
runs_b=$((runs < runs_b_floor ? runs_b_floor : runs))
# (c): a million tiny files in 10,000 folders [100,000 in 1,000]. Each first copy
# takes minutes, so it gets 3 runs unless told otherwise.
if [ "$quick" -eq 1 ]; then c_tops=10; else c_tops=100; fi
c_subs=100 c_per=100 c_min=100 c_max=1000
n_c_files=$((c_tops * c_subs * c_per))
runs_c=$runs
[ "$runs_given" -eq 1 ] || runs_c=3
do_a=1 do_b=1 do_c=0 do_e=0
if [ -n "$only" ]; then
  do_a=0 do_b=0
  for w in ${only//,/ }; do declare "do_$w=1"; done
fi

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)

# --- tools -----------------------------------------------------------------------

# Only what is missing is installed, and apt-get update runs only then.
missing=()
for pkg in hyperfine rsync time diffutils; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      die "these packages are missing and installing them needs root: ${missing[*]}"
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -z "$cli" ]; then
  cli=$repo/build/release/cli/quillmere-cli
  stale=
  if [ -x "$cli" ]; then
    stale=$(find "$repo" \( -path "$repo/build" -o -path "$repo/.git" -o -path "$repo/bench" \) -prune \
      -o -type f \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
      -o -name 'CMakePresets.json' \) -newer "$cli" -print -quit)
  fi
  if [ ! -x "$cli" ] || [ -n "$stale" ]; then
    log "building the release preset (quillmere-cli is ${stale:+out of date}${stale:-missing})"
    bash "$repo/scripts/setup.sh"
    (cd -- "$repo" && cmake --preset release >/dev/null && cmake --build --preset release)
    [ -x "$cli" ] || die "the release build finished but $cli does not exist"
  fi
else
  [ -x "$cli" ] || die "--cli $cli is not an executable file"
  cli=$(cd -- "$(dirname -- "$cli")" && pwd -P)/$(basename -- "$cli")
fi

# --- work folder -----------------------------------------------------------------

bench_dir=${BENCH_DIR:-${TMPDIR:-/tmp}/quillmere-bench}
made_bench_dir=0
run_dir=
cleanup() {
  local rc=$?
  # The exFAT image of (e) is unmounted before anything below the work folder goes.
  if declare -F unmount_all >/dev/null; then unmount_all; fi
  if [ -n "$run_dir" ] && [ -d "$run_dir" ] && grep -qF " $run_dir/" /proc/self/mountinfo; then
    log "something is still mounted below $run_dir; left in place"
    run_dir=
  fi
  if [ -n "$run_dir" ] && [ -d "$run_dir" ]; then
    if [ "$keep" -eq 1 ]; then
      log "kept $run_dir"
    else
      rm -rf --one-file-system -- "$run_dir"
      # Only a folder this run created, and only when nothing else is in it.
      [ "$made_bench_dir" -eq 0 ] || rmdir -- "$bench_dir" 2>/dev/null || true
    fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ ! -d "$bench_dir" ]; then
  mkdir -p -- "$bench_dir"
  made_bench_dir=1
fi
bench_dir=$(cd -- "$bench_dir" && pwd -P)
run_dir=$(mktemp -d -- "$bench_dir/run.XXXXXX")
# The configuration file takes a path verbatim up to the line end, and '=' splits key
# from value.
case "$run_dir" in
  *=* | *$'\n'* | *$'\r'*) die "the work folder path must not contain '=' or line breaks: $run_dir" ;;
esac

# Whole-second times keep every tool's idea of "older" exact.
base_time=1704067200 # 2024-01-01 00:00:00 UTC: every generated file
new_time=1717200000  # 2024-06-01: the touched 1%

need_kib=$((512 * 1024))
[ "$do_a" -eq 0 ] || need_kib=$((need_kib + 2 * n_files * 8 + 2 * tops * subs * 4))
[ "$do_b" -eq 0 ] || need_kib=$((need_kib + 2 * big_mib * 1024))
# (e): the source, and the exFAT image filled to about 7 KiB a file.
[ "$do_e" -eq 0 ] || need_kib=$((need_kib + n_files * 8 + n_files * 7))
# (c): a block a file and a folder, for the copy and, unless it is cached, the source.
c_trees=2
need_inodes=0
if [ "$do_c" -eq 1 ]; then
  cache_dir=$bench_dir/cache
  c_src=$cache_dir/c-$n_c_files
  c_stamp=$c_src.stamp
  # What the cached tree was made from: a different generator or workload makes it anew.
  c_want_stamp="gen-tiny 1: $c_tops x $c_subs folders x $c_per files of $c_min-$c_max bytes, seed 20240103, time $base_time"
  if [ -d "$c_src" ] && [ -f "$c_stamp" ] && [ "$(cat -- "$c_stamp")" = "$c_want_stamp" ]; then
    c_trees=1
  fi
  need_kib=$((need_kib + c_trees * (n_c_files * 4 + c_tops * c_subs * 4)))
  need_inodes=$((c_trees * (n_c_files + c_tops * c_subs)))
fi
avail_kib=$(df -Pk -- "$run_dir" | awk 'NR == 2 { print $4 }')
[ "$avail_kib" -ge "$need_kib" ] ||
  die "$run_dir has $((avail_kib / 1024)) MiB free, the workloads need about $((need_kib / 1024)) MiB (set BENCH_DIR elsewhere or use --quick)"
avail_inodes=$(df -Pi -- "$run_dir" | awk 'NR == 2 { print $4 }')
# File systems without a fixed inode table report none ('-' or 0).
if [ "$need_inodes" -gt 0 ] && [[ "$avail_inodes" =~ ^[1-9][0-9]*$ ]]; then
  [ "$avail_inodes" -ge "$need_inodes" ] ||
    die "$run_dir has $avail_inodes free inodes, workload (c) needs $need_inodes (set BENCH_DIR elsewhere or use --quick)"
fi

helper=$run_dir/helper.py
cat >"$helper" <<'PY'
import json, os, random, statistics, sys

def gen_tree(root, tops, subs, per, base, every, touch_list, frac_ns=0):
    # Sizes and contents come from a seeded generator, so every run copies the same bytes.
    rng = random.Random(20240101)
    pool = rng.randbytes(1 << 20)
    ns = base * 1_000_000_000 + frac_ns
    touched = []
    index = 0
    for t in range(tops):
        for s in range(subs):
            folder = os.path.join(root, "d%02d" % t, "s%03d" % s)
            os.makedirs(folder)
            for f in range(per):
                size = rng.randint(1024, 8192)
                start = rng.randrange(0, len(pool) - size)
                name = "f%03d.dat" % f
                path = os.path.join(folder, name)
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                try:
                    os.write(fd, pool[start:start + size])
                    os.utime(fd, ns=(ns, ns))
                finally:
                    os.close(fd)
                if index % every == every // 2:
                    touched.append(os.path.join("d%02d" % t, "s%03d" % s, name))
                index += 1
    with open(touch_list, "w") as out:
        out.write("\n".join(touched) + "\n")
    print(index)

def gen_tiny(root, tops, subs, per, lo, hi, base):
    # Like gen_tree, with its own seed and sizes; opened relative to the folder, as a
    # million paths resolved from the top would cost more than the writes.
    rng = random.Random(20240103)
    pool = rng.randbytes(1 << 20)
    ns = base * 1_000_000_000
    index = 0
    for t in range(tops):
        for s in range(subs):
            folder = os.path.join(root, "d%02d" % t, "s%02d" % s)
            os.makedirs(folder)
            dfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for f in range(per):
                    size = rng.randint(lo, hi)
                    start = rng.randrange(0, len(pool) - size)
                    fd = os.open("f%03d.dat" % f, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644,
                                 dir_fd=dfd)
                    try:
                        os.write(fd, pool[start:start + size])
                        os.utime(fd, ns=(ns, ns))
                    finally:
                        os.close(fd)
                    index += 1
            finally:
                os.close(dfd)
    # The folders get the same time too, so that the tree is the same on every machine.
    for t in range(tops):
        top = os.path.join(root, "d%02d" % t)
        for s in range(subs):
            os.utime(os.path.join(top, "s%02d" % s), ns=(ns, ns))
        os.utime(top, ns=(ns, ns))
    print(index)

def gen_big(path, mib, base):
    rng = random.Random(20240102)
    block = bytearray(rng.randbytes(1 << 20))
    with open(path, "wb") as out:
        for i in range(mib):
            block[0:8] = i.to_bytes(8, "little")  # no two blocks alike
            out.write(block)
    os.utime(path, (base, base))

def paths(root, touch_list):
    with open(touch_list) as f:
        return [os.path.join(root, line) for line in f.read().splitlines() if line]

def set_time(root, touch_list, when, nul_list=None):
    found = paths(root, touch_list)
    for p in found:
        os.utime(p, (when, when))
    if nul_list:
        with open(nul_list, "wb") as out:
            out.write(b"".join(os.fsencode(p) + b"\0" for p in found))

def count_not_at(root, touch_list, when):
    print(sum(1 for p in paths(root, touch_list) if os.stat(p).st_mtime_ns != when * 1_000_000_000))

def table(*specs):
    # specs: label json by_min label json by_min ...
    rows = []
    for i in range(0, len(specs), 3):
        label, path, by_min = specs[i], specs[i + 1], specs[i + 2] == "1"
        results = json.load(open(path))["results"]
        ref = next(r for r in results if r["command"] == "cp -ru")
        for r in results:
            rows.append((label, r["command"], str(len(r["times"])), "%.3f" % r["median"],
                         "%.3f" % r["min"], "%.2f" % (r["median"] / ref["median"]),
                         "%.2f" % (r["min"] / ref["min"]) if by_min else "-"))
    head = ("workload", "tool", "runs", "median (s)", "min (s)", "median/cp", "min/cp")
    widths = [max(len(row[c]) for row in rows + [head]) for c in range(len(head))]
    def line(row):
        return "  ".join(v.ljust(w) if c < 2 else v.rjust(w)
                         for c, (v, w) in enumerate(zip(row, widths)))
    print(line(head))
    print("  ".join("-" * w for w in widths))
    previous = None
    for row in rows:
        print(line(row if row[0] != previous else ("",) + row[1:]))
        previous = row[0]

def merge(out, *parts):
    # One result per tool with the times of every round.
    merged = {}
    for part in parts:
        for r in json.load(open(part))["results"]:
            merged.setdefault(r["command"], []).extend(r["times"])
    results = [{"command": c, "times": t, "median": statistics.median(t), "min": min(t)}
               for c, t in merged.items()]
    json.dump({"results": results}, open(out, "w"), indent=1)

cmd, args = sys.argv[1], sys.argv[2:]
if cmd == "gen-tree":
    gen_tree(args[0], *map(int, args[1:6]), args[6], *map(int, args[7:8]))
elif cmd == "gen-tiny":
    gen_tiny(args[0], *map(int, args[1:7]))
elif cmd == "gen-big":
    gen_big(args[0], int(args[1]), int(args[2]))
elif cmd == "set-time":
    set_time(args[0], args[1], int(args[2]), args[3] if len(args) > 3 else None)
elif cmd == "count-not-at":
    count_not_at(args[0], args[1], int(args[2]))
elif cmd == "ratio":
    # median of one tool / median of cp -ru
    results = {r["command"]: r for r in json.load(open(args[0]))["results"]}
    print("%.2f" % (results[args[1]]["median"] / results["cp -ru"]["median"]))
elif cmd == "ratio-spread":
    # How far the ratio of two medians moves when the runs are drawn again: the 5% and
    # 95% points of 2,000 resamples (fixed seed, so a report can be reproduced).
    results = {r["command"]: r["times"] for r in json.load(open(args[0]))["results"]}
    a, b = results[args[1]], results["cp -ru"]
    rng = random.Random(5)
    ratios = sorted(statistics.median(rng.choices(a, k=len(a))) /
                    statistics.median(rng.choices(b, k=len(b))) for _ in range(2000))
    print("%.2f to %.2f" % (ratios[100], ratios[1899]))
elif cmd == "merge":
    merge(*args)
elif cmd == "table":
    table(*args)
else:
    sys.exit("helper: unknown command " + cmd)
PY

q() { printf '%q' "$1"; }

write_config() { # file source destination
  printf 'COPYFROM=%s\nCOPYTO=%s\nCREATELOG=FALSE\n' "$2" "$3" >"$1"
}

# Runs quillmere-cli once outside the timings and checks its exit status, Errors-0 and
# the number of files it says it copied ('-': any, left in cli_done; the number it
# listed is left in cli_files). A fourth argument records peak RSS (KiB).
run_cli_checked() { # config expected_done what [peak_rss_file]
  local cfg=$1 want=$2 what=$3 mem=${4:-} rc=0 line done_n errors_n files_n
  local out=$run_dir/cli.out err=$run_dir/cli.err
  local timer=()
  [ -z "$mem" ] || timer=(/usr/bin/time -f %M -o "$mem" --)
  timeout 1800 "${timer[@]}" "$cli" --yes "$cfg" </dev/null >"$out" 2>"$err" || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 20 -- "$out" "$err" >&2 || true
    [ "$rc" -ne 124 ] || die "$what: quillmere-cli did not finish within 30 minutes"
    die "$what: quillmere-cli exited with status $rc"
  fi
  line=$(grep -o 'Done: Files-[0-9]* Selected-[0-9]* Done-[0-9]* Errors-[0-9]*' -- "$out" | tail -n 1) ||
    die "$what: quillmere-cli printed no 'Done: ...' line"
  done_n=${line#* Done-}
  done_n=${done_n%% *}
  errors_n=${line##*Errors-}
  files_n=${line#Done: Files-}
  files_n=${files_n%% *}
  [ "$errors_n" -eq 0 ] || die "$what: quillmere-cli reported $line"
  [ "$want" = - ] || [ "$done_n" -eq "$want" ] || die "$what: expected Done-$want, quillmere-cli reported $line"
  cli_done=$done_n
  cli_files=$files_n
  log "$what: ok ($line)"
}

peak_mib() { awk -- 'END { printf "%.1f", $1 / 1024 }' "$1"; }

# The first copy by cp, once outside the timings, for its peak RSS; the destination is
# emptied again afterwards.
cp_peak() { # source destination peak_rss_file what
  /usr/bin/time -f %M -o "$3" -- cp -ru --preserve=mode,timestamps -- "$1/." "$2/" </dev/null ||
    die "$4: cp failed"
  find "$2" -mindepth 1 -delete
  sync
}

# quillmere-cli's peak RSS over the files it listed (the file list is what grows with
# the tree), and cp's for comparison.
memory_line() { # what qm_peak_file files_listed cp_peak_file
  local kib
  kib=$(awk -- 'END { print $1 }' "$2")
  memory_lines+=("$(printf '%-36s quillmere-cli %7s MiB, Files-%s listed, %s bytes a listed file; cp -ru %s MiB' \
    "$1:" "$(peak_mib "$2")" "$3" "$((kib * 1024 / $3))" "$(peak_mib "$4")")")
}

# Before the timings of a small-files workload: cp's first copy for its peak RSS, then
# quillmere-cli's, which must copy every file and make a destination equal to the source,
# and a no-op update after it, which must copy nothing; then the memory line.
check_first_copy() { # workload source destination config files
  local files
  mkdir -- "$3"
  cp_peak "$2" "$3" "$run_dir/$1-cp-peak.txt" "($1) first copy"
  run_cli_checked "$4" "$5" "($1) first copy" "$run_dir/$1-peak.txt"
  files=$cli_files
  diff -rq -- "$2" "$3" >"$run_dir/$1-diff.txt" || {
    head -n 20 -- "$run_dir/$1-diff.txt" >&2
    die "($1) the destination quillmere-cli made differs from the source"
  }
  log "($1) diff -r of source and destination: identical"
  run_cli_checked "$4" 0 "($1) no-op update"
  memory_line "($1) first copy of $5 files" "$run_dir/$1-peak.txt" "$files" "$run_dir/$1-cp-peak.txt"
}

set_commands() { # source destination config [rsync-options]: the three timed commands
  cmd_qm="$(q "$cli") --yes $(q "$3") </dev/null"
  cmd_cp="cp -ru --preserve=mode,timestamps -- $(q "$1")/. $(q "$2")/"
  name_rs="rsync -rt --update${4:+ $4}"
  cmd_rs="$name_rs -- $(q "$1")/ $(q "$2")/"
}

hyperfine_lines=()
# The tools take turns: every round runs each of them once, in an order that rotates
# from round to round, so that a machine that gets slower or faster during the
# measurement (cache trimming, writeback) weighs on all of them alike rather than on
# whichever ran last. Every other cycle of rotations runs backwards, so that each tool
# follows each other one equally often: a run can leave the next one slower (a long
# one lets the host take back the memory freed before it). The rounds' results are
# merged into one JSON file.
time_tools() { # json runs prepare-or-empty
  local json=$1 runs=$2 prepare=$3 r k i
  local names=(quillmere-cli "cp -ru" "$name_rs")
  local cmds=("$cmd_qm" "$cmd_cp" "$cmd_rs")
  local parts=()
  for ((r = 0; r < runs; r++)); do
    local args=(--shell=bash --runs 1 --style basic --export-json "$json.$r")
    [ "$r" -gt 0 ] || args+=(--warmup 1)
    [ -z "$prepare" ] || args+=(--prepare "$prepare")
    for ((k = 0; k < 3; k++)); do
      i=$(((r + k) % 3))
      [ $((r / 3 % 2)) -eq 0 ] || i=$(((r + 2 - k) % 3))
      args+=(-n "${names[$i]}" "${cmds[$i]}")
    done
    [ "$r" -gt 0 ] || { hyperfine_lines+=("$(printf '%q ' hyperfine "${args[@]}")"); log "${hyperfine_lines[-1]} (x $runs rounds, order rotating)"; }
    hyperfine "${args[@]}" >/dev/null
    parts+=("$json.$r")
  done
  python3 "$helper" merge "$json" "${parts[@]}"
  rm -f -- "${parts[@]}"
}

table_specs=()
memory_lines=()
goal_lines=()

# --- (a) many small files --------------------------------------------------------

if [ "$do_a" -eq 1 ]; then
  src=$run_dir/a-src
  dst=$run_dir/a-dst
  cfg=$run_dir/a.cfg
  touch_list=$run_dir/a-touched.txt
  dst_list=$run_dir/a-touched-dst.nul
  write_config "$cfg" "$src" "$dst"
  set_commands "$src" "$dst" "$cfg"

  log "(a) generating $n_files files of 1-8 KiB in $((tops * subs)) folders"
  SECONDS=0
  made=$(python3 "$helper" gen-tree "$src" "$tops" "$subs" "$per_folder" "$base_time" 100 "$touch_list")
  [ "$made" -eq "$n_files" ] || die "(a) generator made $made files, expected $n_files"
  n_touch=$(grep -c . -- "$touch_list")
  log "(a) generated in ${SECONDS}s"

  check_first_copy a "$src" "$dst" "$cfg" "$n_files"

  log "(a) timing the first copy into an empty destination"
  time_tools "$run_dir/a-first.json" "$runs" "rm -rf -- $(q "$dst") && mkdir -- $(q "$dst") && sync"
  table_specs+=("(a) first copy, $n_files files" "$run_dir/a-first.json" 0)

  # The same 1% of the source is newer from here on; a fresh mirror of the source is
  # the common up-to-date destination for the next two measurements.
  python3 "$helper" set-time "$src" "$touch_list" "$new_time"
  rm -rf -- "$dst"
  mkdir -- "$dst"
  cp -r --preserve=mode,timestamps -- "$src/." "$dst/"
  sync

  run_cli_checked "$cfg" 0 "(a) no-op update on the mirror"
  log "(a) timing the no-op update"
  time_tools "$run_dir/a-noop.json" "$runs" ""
  table_specs+=("(a) no-op update" "$run_dir/a-noop.json" 0)

  # Before every run the destination copies of the touched files go back to the old
  # time, so each tool copies exactly those files on every run.
  python3 "$helper" set-time "$dst" "$touch_list" "$base_time" "$dst_list"
  reset_touched="xargs -0 -a $(q "$dst_list") touch -c -d @$base_time -- && sync"
  for tool in qm cp rs; do
    bash -c "$reset_touched"
    case "$tool" in
      qm) run_cli_checked "$cfg" "$n_touch" "(a) 1% update" ;;
      cp) bash -c "$cmd_cp" </dev/null || die "(a) 1% update: cp failed" ;;
      rs) bash -c "$cmd_rs" </dev/null || die "(a) 1% update: rsync failed" ;;
    esac
    left=$(python3 "$helper" count-not-at "$dst" "$touch_list" "$base_time")
    [ "$left" -eq "$n_touch" ] ||
      die "(a) 1% update: $tool brought $left of the $n_touch touched files up to date"
  done
  log "(a) each tool copies the $n_touch touched files"
  log "(a) timing the update after touching $n_touch files (1%)"
  time_tools "$run_dir/a-touch.json" "$runs" "$reset_touched"
  table_specs+=("(a) update, $n_touch touched (1%)" "$run_dir/a-touch.json" 0)

  [ "$keep" -eq 1 ] || rm -rf -- "$src" "$dst" # room for (b)
fi

# --- (b) one large file ----------------------------------------------------------

if [ "$do_b" -eq 1 ]; then
  src=$run_dir/b-src
  dst=$run_dir/b-dst
  cfg=$run_dir/b.cfg
  write_config "$cfg" "$src" "$dst"
  set_commands "$src" "$dst" "$cfg"
  mkdir -- "$src" "$dst"

  log "(b) generating one file of $big_mib MiB"
  SECONDS=0
  python3 "$helper" gen-big "$src/large.bin" "$big_mib" "$base_time"
  log "(b) generated in ${SECONDS}s"

  cp_peak "$src" "$dst" "$run_dir/b-cp-peak.txt" "(b) first copy"
  run_cli_checked "$cfg" 1 "(b) first copy" "$run_dir/b-peak.txt"
  b_files=$cli_files
  cmp -- "$src/large.bin" "$dst/large.bin" || die "(b) the copy quillmere-cli made differs from the source"
  log "(b) cmp of source and copy: identical"
  run_cli_checked "$cfg" 0 "(b) no-op update"
  memory_line "(b) first copy of $big_mib MiB" "$run_dir/b-peak.txt" "$b_files" "$run_dir/b-cp-peak.txt"

  log "(b) timing the first copy"
  time_tools "$run_dir/b-first.json" "$runs_b" "rm -f -- $(q "$dst/large.bin") && sync"
  table_specs+=("(b) first copy, $big_mib MiB file" "$run_dir/b-first.json" 1)
  goal_lines+=("(b) quillmere-cli median / cp -ru median = $(python3 "$helper" ratio "$run_dir/b-first.json" quillmere-cli) (goal: at most 1.05); 90% of resampled runs give $(python3 "$helper" ratio-spread "$run_dir/b-first.json" quillmere-cli)")
  [ "$keep" -eq 1 ] || rm -rf -- "$src" "$dst" # room for (c)
fi

# --- (c) a million tiny files ----------------------------------------------------------

if [ "$do_c" -eq 1 ]; then
  src=$c_src
  dst=$run_dir/c-dst
  cfg=$run_dir/c.cfg
  write_config "$cfg" "$src" "$dst"
  set_commands "$src" "$dst" "$cfg"
  c_folders=$((c_tops * c_subs))

  # The source is made once and kept in the cache folder: writing a million files
  # takes longer than the copies that are timed. The stamp is written last, so a tree
  # whose making was stopped is never taken for a finished one.
  if [ "$c_trees" -eq 1 ]; then
    log "(c) reusing the $n_c_files files in $src"
    counted=$(find "$src" -type f | wc -l)
    [ "$counted" -eq "$n_c_files" ] ||
      die "(c) the cached tree $src has $counted files instead of $n_c_files; remove it and $c_stamp"
  else
    log "(c) generating $n_c_files files of $c_min-$c_max bytes in $c_folders folders into $src (kept for later runs)"
    mkdir -p -- "$cache_dir"
    rm -rf -- "$c_src" "$c_stamp" "$c_src.part"
    SECONDS=0
    made=$(python3 "$helper" gen-tiny "$c_src.part" "$c_tops" "$c_subs" "$c_per" "$c_min" "$c_max" "$base_time")
    [ "$made" -eq "$n_c_files" ] || die "(c) generator made $made files, expected $n_c_files"
    mv -T -- "$c_src.part" "$c_src"
    sync
    printf '%s\n' "$c_want_stamp" >"$c_stamp"
    log "(c) generated in ${SECONDS}s"
  fi

  SECONDS=0
  check_first_copy c "$src" "$dst" "$cfg" "$n_c_files"
  log "(c) checked in ${SECONDS}s"

  log "(c) timing the first copy into an empty destination ($runs_c rounds)"
  time_tools "$run_dir/c-first.json" "$runs_c" "rm -rf -- $(q "$dst") && mkdir -- $(q "$dst") && sync"
  table_specs+=("(c) first copy, $n_c_files files" "$run_dir/c-first.json" 0)

  # The copy the last timed run made is up to date for every tool: they all keep the
  # source's times.
  run_cli_checked "$cfg" 0 "(c) no-op update on the last timed copy"
  log "(c) timing the no-op update"
  time_tools "$run_dir/c-noop.json" "$runs_c" ""
  table_specs+=("(c) no-op update" "$run_dir/c-noop.json" 0)
  [ "$keep" -eq 1 ] || rm -rf -- "$dst"
fi

# --- (e) small files updated on an exFAT stick ---------------------------------------

if [ "$do_e" -eq 1 ]; then
  # shellcheck source=tests/realfs/mount.sh
  . "$repo/tests/realfs/mount.sh"
  reason=$(fixture_check exfat) || die "(e) cannot mount exFAT here: ${reason#skip: }"
  src=$run_dir/e-src
  mnt=$run_dir/e-stick
  dst=$mnt/backup
  cfg=$run_dir/e.cfg
  touch_list=$run_dir/e-touched.txt
  dst_list=$run_dir/e-touched-dst.nul
  write_config "$cfg" "$src" "$dst"
  set_commands "$src" "$dst" "$cfg" --modify-window=1

  # Files written on ext4 have times with nanoseconds; the stick keeps whole seconds.
  log "(e) generating $n_files files of 1-8 KiB, their times 0.123456789 s past the second"
  SECONDS=0
  made=$(python3 "$helper" gen-tree "$src" "$tops" "$subs" "$per_folder" "$base_time" 100 "$touch_list" 123456789)
  [ "$made" -eq "$n_files" ] || die "(e) generator made $made files, expected $n_files"
  n_touch=$(grep -c . -- "$touch_list")
  log "(e) generated in ${SECONDS}s"

  # Small clusters, as a stick of this size would have: a file takes 1 or 2 of them.
  QMF_STATE=$run_dir/e-fuse QMF_SIZE=$((n_files * 8 / 1024 + 256))M QMF_EXFAT_CLUSTER=4K
  mkdir -- "$QMF_STATE"
  mount_exfat "$mnt" || die "(e) mounting the exFAT image failed: $(cat "$QMF_STATE/log")"
  log "(e) exFAT image of $QMF_SIZE with 4 KiB clusters mounted by exfat-fuse"
  mkdir -- "$dst"

  SECONDS=0
  run_cli_checked "$cfg" "$n_files" "(e) first copy onto the stick"
  log "(e) first copy in ${SECONDS}s"
  diff -rq -- "$src" "$dst" >"$run_dir/e-diff.txt" || {
    head -n 20 -- "$run_dir/e-diff.txt" >&2
    die "(e) the copy quillmere-cli made on the stick differs from the source"
  }
  log "(e) diff -r of source and stick: identical"

  # What each tool copies when nothing changed (reported, not required, so that the
  # table can be made before the goal is met).
  run_cli_checked "$cfg" - "(e) no-op update"
  noop_qm=$cli_done
  noop_cp=$(cp -ruv --preserve=mode,timestamps -- "$src/." "$dst/" | grep -c -- ' -> ' || true)
  noop_rs=$(rsync -rt --update --modify-window=1 -i -- "$src/" "$dst/" | grep -c '^>f' || true)
  log "(e) files copied by a no-op update: quillmere-cli $noop_qm, cp -ru $noop_cp, rsync $noop_rs"

  log "(e) timing the no-op update"
  time_tools "$run_dir/e-noop.json" "$runs" ""
  table_specs+=("(e) exFAT: no-op update" "$run_dir/e-noop.json" 0)
  goal_lines+=("(e) exFAT no-op update: files copied by quillmere-cli $noop_qm, cp -ru $noop_cp, rsync $noop_rs (goal: 0)")
  goal_lines+=("(e) exFAT no-op update: quillmere-cli median / cp -ru median = $(python3 "$helper" ratio "$run_dir/e-noop.json" quillmere-cli) (goal: at most 0.80)")

  # The same 1% of the source is newer from here on; before every run the stick's
  # copies of those files go back to the old time, so each tool copies them every time.
  python3 "$helper" set-time "$src" "$touch_list" "$new_time"
  python3 "$helper" set-time "$dst" "$touch_list" "$base_time" "$dst_list"
  reset_touched="xargs -0 -a $(q "$dst_list") touch -c -d @$base_time -- && sync"
  for tool in qm cp rs; do
    bash -c "$reset_touched"
    case "$tool" in
      qm)
        run_cli_checked "$cfg" - "(e) 1% update"
        upd_qm=$cli_done
        ;;
      cp) bash -c "$cmd_cp" </dev/null || die "(e) 1% update: cp failed" ;;
      rs) bash -c "$cmd_rs" </dev/null || die "(e) 1% update: rsync failed" ;;
    esac
    left=$(python3 "$helper" count-not-at "$dst" "$touch_list" "$base_time")
    [ "$left" -eq "$n_touch" ] ||
      die "(e) 1% update: $tool brought $left of the $n_touch touched files up to date"
  done
  log "(e) each tool copies the $n_touch touched files; quillmere-cli copied $upd_qm in all"
  log "(e) timing the update after touching $n_touch files (1%)"
  time_tools "$run_dir/e-touch.json" "$runs" "$reset_touched"
  table_specs+=("(e) exFAT: update, $n_touch touched (1%)" "$run_dir/e-touch.json" 0)
  goal_lines+=("(e) exFAT 1% update: files copied by quillmere-cli $upd_qm (the $n_touch touched ones are needed)")
fi

# --- report ----------------------------------------------------------------------

echo
echo "=== Quillmere copy benchmark"
echo "command:   $invocation"
echo "machine:   $(nproc) cores, $(uname -sr), work folder on $(df -PT -- "$run_dir" | awk 'NR == 2 { print $2 }')"
[ "$do_c" -eq 0 ] || echo "(c) source: $c_src ($([ "$c_trees" -eq 1 ] && echo reused || echo generated by this run))"
echo "versions:  $(hyperfine --version), $(cp --version | head -n 1), $(rsync --version | head -n 1 | awk '{ print "rsync " $3 }')"
echo "timed:     quillmere-cli = $(q "$cli") --yes CONFIG"
echo "           cp -ru        = cp -ru --preserve=mode,timestamps -- SRC/. DST/"
echo "           rsync         = rsync -rt --update -- SRC/ DST/"
[ "$do_e" -eq 0 ] || echo "           (e) rsync     = rsync -rt --update --modify-window=1 -- SRC/ DST/"
echo "hyperfine:"
for l in "${hyperfine_lines[@]}"; do echo "  $l"; done
echo
python3 "$helper" table "${table_specs[@]}"
echo
[ ${#memory_lines[@]} -eq 0 ] || echo "peak resident memory of the first copy (/usr/bin/time -f %M, one run outside the timings):"
for l in "${memory_lines[@]}"; do echo "  $l"; done
for l in "${goal_lines[@]}"; do echo "$l"; done
echo "ratios are tool / cp -ru from the same run: below 1.00 is faster than cp -ru"
