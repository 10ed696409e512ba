# Sourced by the tests that run an X server of their own.
# start_xvfb FIRST LAST LOG: starts Xvfb on the first free display number from FIRST to LAST
# (its output to LOG), adds its pid to the caller's array pids and exports DISPLAY; says so
# and fails when none starts.
start_xvfb() {
  local n
  for n in $(seq "$1" "$2"); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$3" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.1
    done
    if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "${pids[-1]}" 2>/dev/null; then
      export DISPLAY=":$n"
      return 0
    fi
  done
  echo "no free X display"
  return 1
}
