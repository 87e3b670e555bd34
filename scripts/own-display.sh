# A virtual display of the calling script's own, for the scripts that run Wine programs.
#   . scripts/own-display.sh; own_display 1280x1024x24
# Xvfb picks a free display number itself (-displayfd), so a run never draws on, nor photographs,
# somebody else's display, and two runs never share one. Exports DISPLAY; OWN_DISPLAY_PID is the
# server, which the caller ends in its cleanup.
own_display() {
  local file log
  file=$(mktemp)
  log=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$file" </dev/null >"$log" 2>&1 &
  OWN_DISPLAY_PID=$!
  # Until it names its display or ends; a loaded machine may take a while.
  for _ in $(seq 600); do
    [ -s "$file" ] && break
    kill -0 "$OWN_DISPLAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$file" ]; then
    echo "$(basename "$0"): the virtual display did not start; Xvfb said:" >&2
    tail -5 "$log" >&2
    kill "$OWN_DISPLAY_PID" 2>/dev/null || true
    rm -f "$file" "$log"
    return 1
  fi
  export DISPLAY=:$(head -1 "$file")
  rm -f "$file" "$log"
}
