#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need (only those that are missing).
set -eu
packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth
          zlib1g-dev libz-mingw-w64-dev nlohmann-json3-dev libfmt-dev googletest clang libclang-rt-14-dev
          poppler-utils qpdf libbenchmark-dev libopenjp2-tools grokj2k-tools openjph-tools unzip python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
