#!/bin/sh
# Installs what building and testing Sonvex needs on Debian 12; run as root.
# Does nothing when everything is already there.
#
#   scripts/setup.sh [PACKAGE...]   the packages of the tests, and these too
set -eu

packages="cmake make g++ googletest libgtest-dev g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine32:i386 wine64 locales
  jq libxml2-utils pkgconf clang libclang-rt-14-dev
  libuchardet-dev ffmpeg librsvg2-bin python3 $*"

installed() {
  dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=""
for package in $packages; do
  installed "$package" || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: missing packages:$missing; run me as root to install them" >&2
  exit 1
fi
echo "setup.sh: installing$missing"
# wine32 is a 32-bit package: the i386 architecture comes first.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
