#!/usr/bin/env bash
# Resident memory of Quorvel beside xterm, in one run on a private Xvfb:
# after start, after each of ten local-shell sessions, after `seq 1 10000`
# in the first session, and the highest figure while the program quits.
# Quorvel is one process, so its RSS is the figure; xterm is a process per
# window, so its figure is the sum of the windows' PSS (shared pages split).
#   bash bench/memory.sh BUILD_DIR   (Quorvel built in Release there)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
for p in Xvfb xdotool xterm; do
  command -v "$p" >/dev/null || { echo "bench: $p is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
# The windows go before the X server (last started, first ended).
trap 'for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done; sleep 0.5; rm -rf "$work"' EXIT
exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do read -r n <"$work/display" && break; sleep 0.1; done
export DISPLAY=":${n:?Xvfb did not start}"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" PS1='$ '
chmod 700 "$work"

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null | grep . || echo 0; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
children() { wc -w <"/proc/$1/task/$1/children"; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
# Waits until the process's RSS holds still for a second (at most 20 s).
settle() {
  local last=0 now
  for _ in $(seq 20); do
    sleep 1
    now=$(rss "$1")
    [ $((now - last)) -lt 64 ] && [ $((last - now)) -lt 64 ] && break
    last=$now
  done
}

for i in $(seq 10); do "$build/bench/bench_document" "$work/S$i"; done
"$build/quorvel" "$work/S1" &
q=$!
pids+=($q)
# The first-run notice is answered with Return, as a user would.
notice=$(xdotool search --sync --name '^Cryptography$' | head -1)
xdotool windowfocus --sync "$notice" key Return
for _ in $(seq 300); do [ "$(children $q)" -ge 1 ] && break; sleep 0.1; done
settle $q
qstart=$(rss $q)
echo "quorvel: start $(mb "$qstart")"
prev=$qstart
for i in $(seq 2 10); do
  "$build/quorvel" --send odoc "$work/S$i" >/dev/null 2>&1
  for _ in $(seq 300); do [ "$(children $q)" -ge "$i" ] && break; sleep 0.1; done
  settle $q
  now=$(rss $q)
  echo "quorvel: $i sessions $(mb "$now") (+$(mb $((now - prev))))"
  prev=$now
done
q10=$prev
win=$(xdotool search --name '^S1( +[0-9]+)?$' | head -1 || true)
if [ -n "$win" ]; then
  xdotool windowfocus --sync "$win" type --delay 2 'seq 1 10000'
  xdotool key --window "$win" Return
  sleep 3
  settle $q
else
  echo "quorvel: no window S1 to type into" >&2
fi
qseq=$(rss $q)
echo "quorvel: after seq 1 10000 $(mb "$qseq") (+$(mb $((qseq - q10))))"
kill -TERM $q
peak=0
while kill -0 $q 2>/dev/null; do
  r=$(rss $q)
  [ "$r" -gt "$peak" ] && peak=$r
  sleep 0.002
done
echo "quorvel: highest while quitting $(mb "$peak")"

xs=()
xsum() { local s=0; for p in "${xs[@]}"; do s=$((s + $(pss "$p"))); done; echo $s; }
for i in $(seq 10); do
  xterm -fn fixed -geometry 80x24 -sl 10000 -e sh -c 'exec sh' 2>/dev/null &
  xs+=($!)
  pids+=($!)
  settle "${xs[-1]}"
  if [ "$i" -eq 1 ]; then
    xstart=$(xsum)
    echo "xterm: start $(mb "$xstart") (RSS $(mb "$(rss "${xs[0]}")"))"
  fi
done
x10=$(xsum)
echo "xterm: 10 windows $(mb "$x10")"
echo
echo "per extra session: quorvel $(mb $(((q10 - qstart) / 9))), xterm $(mb $(((x10 - xstart) / 9)))"
echo "one session: quorvel $(mb "$qstart"), xterm $(mb "$xstart")"
