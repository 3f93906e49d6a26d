#!/usr/bin/env bash
# Quorvel's resident memory while a local shell floods it for 60 s with `y`
# lines and random bytes, on a private Xvfb: the figure after start, every
# ten seconds, and after the flood.  The scrollback's budget holds it flat.
#   bash bench/flood.sh BUILD_DIR [SECONDS]   (Quorvel built in Release there)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
seconds=${2:-60}
for p in Xvfb xdotool; do
  command -v "$p" >/dev/null || { echo "bench: $p is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
trap 'for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done; sleep 0.5; rm -rf "$work"' EXIT
exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do read -r n <"$work/display" && break; sleep 0.1; done
export DISPLAY=":${n:?Xvfb did not start}"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" PS1='$ '
chmod 700 "$work"

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null | grep . || echo 0; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }

"$build/bench/bench_document" "$work/Flood"
"$build/quorvel" "$work/Flood" &
q=$!
pids+=($q)
notice=$(xdotool search --sync --name '^Cryptography$' | head -1)
xdotool windowfocus --sync "$notice" key Return
win=$(xdotool search --sync --name '^Flood( +[0-9]+)?$' | head -1)
sleep 3
echo "quorvel: start $(mb "$(rss $q)")"
# The shell gives way to a sleep once the flood ends: whatever the random
# bytes made the terminal answer is never run as a command.
flood="timeout $seconds sh -c 'while :; do yes | head -c 2000000; head -c 200000 /dev/urandom; done'; touch $work/done; exec sleep 600"
xdotool windowfocus --sync "$win" type --delay 2 "$flood"
xdotool key --window "$win" Return
start=$(date +%s)
peak=0
while [ ! -e "$work/done" ]; do
  sleep 1
  r=$(rss $q)
  [ "$r" -gt "$peak" ] && peak=$r
  t=$(($(date +%s) - start))
  [ $((t % 10)) -eq 0 ] && echo "quorvel: ${t} s of flood $(mb "$r")"
done
sleep 2
echo "quorvel: after $seconds s of flood $(mb "$(rss $q)") (highest $(mb "$peak"))"
