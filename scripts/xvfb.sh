# Sourced by the scripts that need an X display or a private runtime folder.
#
# start_xvfb [WIDTHxHEIGHT] starts a private Xvfb (1024x768 unless given) through xvfb-server,
# on a number the server picks itself (so two runs at once never share one), sets DISPLAY and
# xvfb_pid, and returns once it answers.
# private_runtime_dir makes a private (0700) runtime folder, sets XDG_RUNTIME_DIR to it and
# records it in runtime_dir. stop_test_env, for a trap on EXIT, stops that Xvfb and removes
# that folder, with whatever the tests left in it.
xvfb_pid=""
xvfb_server=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xvfb-server
runtime_dir=""

start_xvfb() {
  local size=${1:-1024x768} fifo n=""
  fifo=$(mktemp -d)
  mkfifo "$fifo/display"
  "$xvfb_server" "$size" >"$fifo/display" 2>/dev/null &
  xvfb_pid=$!
  # The number comes once the server answers; nothing comes (end of file) when it could not
  # start, and a server that hangs is given a minute.
  read -r -t 60 n <"$fifo/display" || true
  rm -rf "$fifo"
  if [ -z "$n" ]; then
    stop_xvfb
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
}

private_runtime_dir() {
  runtime_dir=$(mktemp -d)
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR=$runtime_dir
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}

stop_test_env() {
  stop_xvfb
  if [ -n "$runtime_dir" ]; then
    rm -rf "$runtime_dir"
    runtime_dir=""
  fi
}
