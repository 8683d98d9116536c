#!/usr/bin/env bash
# Runs one case through the native `qtrell graph` and through the Windows
# loader under Wine, and requires the same exit status, the same standard
# output and error (paths aside) and byte-identical graph files.
#
# usage: compare_with_native.sh NATIVE_QTRELL LOADER WORK_DIR EXPECTED_STATUS INPUT DATABASE [ARG...]
#   EXPECTED_STATUS  0, 1 or 2, or "any" where only the agreement matters
#   INPUT            a file both read as standard input, or "-" for none
#   @DIR@            in an argument: the run's own output folder
# Wine's variables (WINEPREFIX, ...) come from the test's environment.
set -uo pipefail
native=$1 loader=$2 work=$3 expected_status=$4 input=$5
shift 5

fail() { echo "compare_with_native: $*" >&2; exit 1; }
[[ -x "$native" ]] || fail "$native: no native qtrell"
[[ -f "$loader" ]] || fail "$loader: no loader (build the windows preset first: cmake --preset windows && cmake --build --preset windows)"
command -v wine >/dev/null || fail "wine is not installed (scripts/setup.sh installs it)"
[[ "$input" == - ]] && input=/dev/null
[[ -f "$input" || "$input" == /dev/null ]] || fail "$input: no such input file"
# Both run from their own folders.
native=$(realpath "$native") loader=$(realpath "$loader") input=$(realpath "$input")

rm -rf "$work"
mkdir -p "$work/native/out" "$work/native/tmp" "$work/wine/out" || fail "cannot create $work"

# Z: is the whole Unix file system in every Wine prefix.
windows_path() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }

# wine_paths: the Unix paths that Wine's arguments name, to undo the change.
native_args=() wine_args=() wine_paths=()
for arg in "$@"; do
  native_args+=("${arg//@DIR@/$work/native/out}")
  for_wine=${arg//@DIR@/$work/wine/out}
  wine_paths+=("$for_wine")
  [[ "$for_wine" == /* ]] && for_wine=$(windows_path "$for_wine")
  wine_args+=("$for_wine")
done

(cd "$work/native" && TMPDIR="$work/native/tmp" "$native" graph "${native_args[@]}" \
  <"$input" >stdout 2>stderr)
native_status=$?
(cd "$work/wine" && wine "$loader" "${wine_args[@]}" <"$input" >stdout 2>stderr)
wine_status=$?

# A file's text with its trailing line feeds kept.
text_of() { local text; text=$(cat "$1"; printf x); printf '%s' "${text%x}"; }

# ---- graphs shown in temporary files: compare them, then name them alike ----
failures=0
mismatch() { echo "compare_with_native: $*" >&2; failures=$((failures + 1)); }

native_temps=() wine_temps=()
while IFS= read -r line; do
  [[ "$line" == "$work/native/tmp/"* ]] && native_temps+=("$line")
done <"$work/native/stdout"
while IFS= read -r line; do
  [[ "$line" == 'C:\'* ]] && wine_temps+=("$line")
done <"$work/wine/stdout"
if (( ${#native_temps[@]} != ${#wine_temps[@]} )); then
  mismatch "native showed ${#native_temps[@]} temporary graph files, Wine ${#wine_temps[@]}"
else
  for i in "${!native_temps[@]}"; do
    wine_file=$(winepath -u "${wine_temps[i]}" 2>/dev/null)
    if [[ ! -f "$wine_file" ]]; then
      mismatch "Wine's temporary graph ${wine_temps[i]} does not exist"
    elif ! cmp "${native_temps[i]}" "$wine_file" >&2; then
      mismatch "temporary graph files differ: ${native_temps[i]} $wine_file"
    fi
    rm -f "$wine_file"
  done
fi

# ---- standard output and error: Wine's paths turned into the native ones ----
normalized() {
  local side=$1 text
  text=$(text_of "$work/$side/$2")
  if [[ "$side" == wine ]]; then
    for i in "${!wine_args[@]}"; do
      [[ "${wine_args[i]}" != "${wine_paths[i]}" ]] || continue
      text=${text//"${wine_args[i]}"/"${wine_paths[i]}"}
    done
    for temp in "${wine_temps[@]}"; do text=${text//"$temp"/@TEMP@}; done
  else
    for temp in "${native_temps[@]}"; do text=${text//"$temp"/@TEMP@}; done
  fi
  printf '%s' "${text//"$work/$side/out"/@DIR@}"
}

for stream in stdout stderr; do
  native_text=$(normalized native $stream; printf x)
  wine_text=$(normalized wine $stream; printf x)
  if [[ "$native_text" != "$wine_text" ]]; then
    mismatch "$stream differs (< native, > Wine):"
    diff <(printf '%s' "${native_text%x}") <(printf '%s' "${wine_text%x}") >&2
  fi
done

if [[ "$native_status" != "$wine_status" ]]; then
  mismatch "exit status: native $native_status, Wine $wine_status"
fi
if [[ "$expected_status" != any && "$native_status" != "$expected_status" ]]; then
  mismatch "exit status $native_status, expected $expected_status"
fi

# ---- files written where the arguments pointed: the same names and bytes ----
if ! diff -r "$work/native/out" "$work/wine/out" >&2; then
  mismatch "the output folders differ (native, Wine)"
fi

if (( failures > 0 )); then
  echo "--- native: status $native_status, stderr:" >&2; cat "$work/native/stderr" >&2
  echo "--- Wine: status $wine_status, stderr:" >&2; cat "$work/wine/stderr" >&2
  exit 1
fi
echo "compare_with_native: status $native_status, output and graph files the same"
