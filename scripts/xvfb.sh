# Sourced by the scripts that need an X display or a private runtime folder.
#
# start_xvfb FIRST LAST [WIDTHxHEIGHT] starts a private Xvfb (1024x768 unless given) on the first
# free display number in FIRST..LAST, sets DISPLAY and xvfb_pid, and waits until it answers.
# private_runtime_dir makes a private (0700) runtime folder, sets XDG_RUNTIME_DIR to it and
# records it in runtime_dir. stop_test_env, for a trap on EXIT, stops that Xvfb and removes
# that folder, with whatever the tests left in it.
xvfb_pid=""
runtime_dir=""

start_xvfb() {
  local n size=${3:-1024x768}
  for n in $(seq "$1" "$2"); do
    # A number is free when no server holds its lock file, its socket file or its abstract
    # socket: a server in another mount namespace (a chroot) shows only the last.
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    grep -qF "@/tmp/.X11-unix/X$n" /proc/net/unix 2>/dev/null && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    # Ours only when our server is still running once the display answers: one that lost
    # the number to another server exits, and the next number is tried.
    for _ in $(seq 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if xdpyinfo >/dev/null 2>&1; then
        kill -0 "$xvfb_pid" 2>/dev/null && return 0
        break
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "Xvfb did not start on any display from :$1 to :$2" >&2
  return 1
}

private_runtime_dir() {
  runtime_dir=$(mktemp -d)
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR=$runtime_dir
}

stop_test_env() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [ -n "$runtime_dir" ]; then
    rm -rf "$runtime_dir"
    runtime_dir=""
  fi
}
