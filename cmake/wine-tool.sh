#!/usr/bin/env bash
# Runs a Windows build tool under Wine at build time, in a prefix of its own inside the build
# tree (never the tests' prefix, never the default one): wine-tool.sh PREFIX EXE [ARGS...]
set -eu
prefix=$(realpath -m "$1")
shift
mkdir -p "$prefix/home"
export WINEPREFIX="$prefix/wine" WINEARCH=win64 WINEDEBUG=-all HOME="$prefix/home"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No window is needed; without a display Wine must not bind the desktop to someone else's.
unset DISPLAY
status=0
wine "$@" || status=$?
exit $status
