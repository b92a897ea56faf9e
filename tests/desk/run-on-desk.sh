#!/usr/bin/env bash
# Runs a test program on a real X server with a window manager: a private Xvfb (1280x1024) and
# openbox, both started here and stopped by their process ids when the program ends.
# Usage: run-on-desk.sh PROGRAM [ARGS...]
set -euo pipefail
tmp=$(mktemp -d)
xvfb=""
wm=""
finish_desk() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  wm=""
  xvfb=""
}
finish() {
  finish_desk
  rm -rf "$tmp"
}
trap finish EXIT

# Starts a private Xvfb (it picks a free display and writes its number into the pipe) and openbox on
# it; false when either does not come up, after both were stopped.
start_desk() {
  rm -f "$tmp/display"
  mkfifo "$tmp/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  display=""
  read -r -t 20 display <"$tmp/display" || true
  if [ -z "$display" ]; then
    echo "run-on-desk: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"
  # The server is up once it answers a client.
  for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.05
  done

  # openbox with a configuration of its own, so nothing of the user's is read or written.
  mkdir -p "$tmp/config/openbox" "$tmp/cache" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" HOME="$tmp" \
    openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm=$!
  # The window manager is up once it owns the screen's manager selection.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.05
  done
  echo "run-on-desk: openbox did not start on $DISPLAY" >&2
  cat "$tmp/openbox.log" "$tmp/xvfb.log" >&2
  return 1
}

# A busy machine can lose the first start: the desk is started again, at most three times.
started=false
for attempt in 1 2 3; do
  if start_desk; then
    started=true
    break
  fi
  finish_desk
done
$started || exit 1

status=0
XDG_RUNTIME_DIR="$tmp/runtime" XDG_CACHE_HOME="$tmp/cache" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
