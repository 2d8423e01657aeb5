# Sourced by the scripts that need an X display: start_xvfb FIRST LAST [WIDTHxHEIGHT] starts a
# private Xvfb (1024x768 unless given) on the first free display number in FIRST..LAST, sets
# DISPLAY and xvfb_pid, and waits until it answers.
start_xvfb() {
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 "${3:-1024x768}x24" -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start" >&2
  return 1
}
