# Sourced by the tests that drive the viewer's window from outside (xdotool, an X server of
# their own).
# wait_window: waits for the viewer's window; prints its id.
wait_window() {
  local window=""
  for _ in $(seq 150); do
    window=$(xdotool search --name '^DeRavIzirud \(' 2>/dev/null | head -1 || true)
    [[ -n $window ]] && { echo "$window"; return 0; }
    sleep 0.2
  done
  return 1
}

# close_window WINDOW PID: closes the window with Esc and waits until its process has ended.
close_window() {
  local window=$1 pid=$2
  xdotool windowfocus --sync "$window" key Escape
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "the viewer did not exit after Esc"
  return 1
}
