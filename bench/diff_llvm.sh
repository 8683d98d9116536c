#!/usr/bin/env bash
# How well and how fast `qtrell diff` matches two releases of one large
# library: Debian's libLLVM-14.so.1 (libllvm14) against libLLVM-15.so.1
# (libllvm15), matched without names (--ignore-names), the names then
# serving as the ground truth. Prints precision and recall per round (see
# bench/diff_precision.py), the precision of round 5 per tenth of
# similarity at a low threshold (the measurement behind the default
# threshold), and the time of the diff against that of the two fingerprint
# runs it needs (goal: at most twice).
#
# libllvm15 is not among the project's packages: when it is missing, this
# script installs it with apt-get, as root, for this benchmark only.
#
# Usage: bench/diff_llvm.sh
# QTRELL names an optimised qtrell (default build/release/qtrell).
set -euo pipefail

fail() { echo "diff_llvm: $*" >&2; exit 2; }

qtrell=${QTRELL:-build/release/qtrell}
here=$(dirname "$0")
old=/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1
new=/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
[[ -x $qtrell ]] || fail "no qtrell at $qtrell; build the release preset first (cmake --preset release && cmake --build --preset release)"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found; install the time package"
[[ -r $old ]] || fail "$old is missing; install libllvm14"
if [[ ! -r $new ]]; then
  [[ $(id -u) -eq 0 ]] || fail "$new is missing; install libllvm15 (apt-get install libllvm15) for this benchmark"
  echo "installing libllvm15 for this benchmark"
  apt-get install -y libllvm15 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds OUTPUT COMMAND...: the wall time of COMMAND, its output to OUTPUT.
seconds() {
  local output=$1
  shift
  /usr/bin/time -f %e -o "$work/time" "$@" >"$output"
  cat "$work/time"
}

fingerprint_old=$(seconds /dev/null "$qtrell" fingerprint "$old")
fingerprint_new=$(seconds /dev/null "$qtrell" fingerprint "$new")
diff_time=$(seconds "$work/diff.jsonl" "$qtrell" diff "$old" "$new" --ignore-names --json)

echo "== precision and recall, names as the ground truth"
python3 "$here/diff_precision.py" "$work/diff.jsonl"
echo
echo "== round 5 at threshold 0.1, by similarity"
"$qtrell" diff "$old" "$new" --ignore-names --json --threshold 0.1 >"$work/low.jsonl"
python3 "$here/diff_precision.py" --by-similarity "$work/low.jsonl" | sed -n '/by similarity/,$p'
echo
echo "== time"
echo "fingerprint OLD: ${fingerprint_old} s, fingerprint NEW: ${fingerprint_new} s, diff: ${diff_time} s"
python3 -c "import sys; f = float(sys.argv[1]) + float(sys.argv[2]); d = float(sys.argv[3]); \
print(f'diff / (two fingerprint runs) = {d / f:.2f} (goal: at most 2)')" \
  "$fingerprint_old" "$fingerprint_new" "$diff_time"
