#!/usr/bin/env bash
# Resident-size growth of xterm and Konsole holding N lines of scrollback
# (seq 1 N, then the window stays up while its size is read), on a private
# Xvfb: the figures to set beside bench_scrollback's bytes/line.
#   bash bench/scrollbackrss.sh [N ...]
set -euo pipefail
counts=("${@:-10000 100000}")
for p in xvfb xterm konsole; do
  command -v "${p/xvfb/Xvfb}" >/dev/null || { echo "missing $p" >&2; exit 1; }
done
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
read -r display <&3
export DISPLAY=":$display"
trap 'kill %1 2>/dev/null || true' EXIT

rss() { awk '/VmRSS/ {print $2 * 1024}' "/proc/$1/status" 2>/dev/null || echo 0; }

# Starts the terminal with an idle shell, then with the output, and reports the difference.
measure() {
  local name=$1 n=$2; shift 2
  local marker; marker=$(mktemp)
  "$@" sh -c "sleep 3; touch $marker.idle; seq 1 $n; touch $marker.done; sleep 30" &
  local pid=$!
  while [ ! -e "$marker.idle" ]; do sleep 0.1; done
  local before; before=$(rss $pid)
  while [ ! -e "$marker.done" ]; do sleep 0.1; done
  sleep 2 # the terminal draws what it read
  local after; after=$(rss $pid)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  rm -f "$marker" "$marker.idle" "$marker.done"
  echo "$name $n lines: $(( (after - before) / n )) bytes/line ($(( (after - before) / 1024 )) KiB)"
}

for n in "${counts[@]}"; do
  measure xterm "$n" xterm -sl "$n" -geometry 80x24 -e
  measure konsole "$n" konsole --nofork -p TerminalColumns=80 -p TerminalRows=24 -p HistoryMode=1 -p "HistorySize=$n" -e
done
