#!/usr/bin/env bash
# Installs the Debian packages that qtrell needs and are missing.
# As root it installs them; otherwise it prints the apt-get line and stops.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libssl-dev
  llvm-14-dev zlib1g-dev libzstd-dev libtinfo-dev libxml2-dev libedit-dev libffi-dev
  libzydis-dev
  clang-14 libclang-rt-14-dev clang-tidy-14
  graphviz libgraphviz-dev fonts-dejavu-core libgraph-easy-perl binutils
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386
  libcpp-httplib-dev libbrotli-dev
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

needs_i386=0
for p in "${missing[@]}"; do [[ "$p" == *:i386 ]] && needs_i386=1; done

if [[ $(id -u) -ne 0 ]]; then
  echo "qtrell: missing packages; install them with:" >&2
  ((needs_i386)) && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "qtrell: installing ${missing[*]}" >&2
if ((needs_i386)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
