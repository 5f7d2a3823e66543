#!/usr/bin/env bash
# Wine harness for the Windows build's tests.
#   wine-harness.sh start STATE   own prefix, scratch HOME, Xvfb and a persistent wineserver
#   wine-harness.sh run STATE EXE [ARGS...]   run one test program under that set-up
#   wine-harness.sh stop STATE    stop wineserver and Xvfb by their process ids
# STATE is a folder of the build tree; nothing outside it is touched.
set -u
cmd=$1 state=$(realpath -m "$2")
shift 2

setup_env() {
  export WINEPREFIX="$state/prefix" WINEARCH=win64 WINEDEBUG=-all HOME="$state/home"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ -f "$state/display" ]; then export DISPLAY=$(cat "$state/display"); fi
}

case "$cmd" in
start)
  mkdir -p "$state/home"
  "$0" stop "$state" >/dev/null 2>&1
  # A free display number: the first without a lock file.
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo ":$n" > "$state/display"
  setup_env
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! > "$state/xvfb.pid"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  # Display first, then the prefix, then a persistent server bound to this display.
  wineboot -i >"$state/wineboot.log" 2>&1 || { echo "wineboot failed"; cat "$state/wineboot.log"; exit 1; }
  wineserver -p
  # The server of this prefix runs in a folder named server-DEV-INODE of the prefix folder.
  tag="server-$(stat -c '%D' "$WINEPREFIX" | sed 's/^0*//')-$(printf '%x' "$(stat -c '%i' "$WINEPREFIX")")"
  : > "$state/wineserver.pid"
  for p in $(pgrep -f wineserver); do
    case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in */"$tag") echo "$p" > "$state/wineserver.pid" ;; esac
  done
  # A crash must end the process, not open a dialog that waits forever.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  echo "wine harness up on $DISPLAY"
  ;;
run)
  setup_env
  exec wine "$@"
  ;;
stop)
  setup_env
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  for f in wineserver xvfb; do
    if [ -s "$state/$f.pid" ]; then kill "$(cat "$state/$f.pid")" >/dev/null 2>&1 || true; fi
    rm -f "$state/$f.pid"
  done
  echo "wine harness stopped"
  ;;
*)
  echo "usage: wine-harness.sh start|run|stop STATE [EXE ARGS...]" >&2
  exit 2
  ;;
esac
