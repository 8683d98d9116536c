#!/usr/bin/env bash
# Installs the Debian packages that qtrell needs and are missing, then the
# script libraries its pages build in (package-lock.json, into
# node_modules/). As root it installs the packages; otherwise it prints
# the apt-get line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ pkg-config python3 git
  help2man groff-base dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libssl-dev
  llvm-14-dev zlib1g-dev libzstd-dev libtinfo-dev libxml2-dev libedit-dev libffi-dev
  libzydis-dev
  clang-14 libclang-rt-14-dev clang-tidy-14
  graphviz libgraphviz-dev fonts-dejavu-core libgraph-easy-perl binutils
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386
  libcpp-httplib-dev libbrotli-dev
  libsqlite3-dev libsqlitecpp-dev libxxhash-dev python3-distributed
  chromium chromium-driver python3-selenium
)
# npm, where no Node.js of another source brings its own.
command -v npm >/dev/null || packages+=(npm)

# The pinned libraries, installed again only when the lock file changed
# since the last install, so that a set-up tree needs no network.
install_page_libraries() {
  local stamp=node_modules/.qtrell-installed-lock
  if [[ -f $stamp ]] && cmp -s package-lock.json "$stamp"; then
    return 0
  fi
  echo "qtrell: installing the pages' script libraries (npm ci)" >&2
  npm ci --prefer-offline --no-audit --no-fund >&2
  cp package-lock.json "$stamp"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  install_page_libraries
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
install_page_libraries
