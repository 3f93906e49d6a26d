#!/usr/bin/env bash
# `seq 1 2000000` and a `cat` of 20 MB of dense colour (every character with
# a foreground and background of its own) in an 80 x 24 window of Quorvel (a
# local-shell session), alacritty, Konsole and st on one Xvfb display: wall
# time from launch until the output is done and the program has quit.  The
# colour file is written once per run into the run's temporary folder.
#
# Every program starts the same shell the same way: the user's login shell
# with the user's home (Quorvel's session always runs it; the others are
# given `bash -l -c WORK`).  Quorvel's work is typed into its session once the
# window shows, followed by `exit`; the program is sent SIGTERM once its shell
# has gone (nothing is left for it to wait for).  A third work, `true`,
# measures each program's fixed cost (start, shell, typing, quit), which is
# taken off for the net figures.
#
# The runs interleave (quorvel, alacritty, konsole, st, quorvel, ...) so that
# a change of the machine's load falls on every program alike; each figure is
# the median of its runs and only the ratios mean anything.
# Usage: bash bench/terminals.sh BUILD_DIR [ROUNDS]   (Quorvel built in Release there)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
rounds=${2:-5}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
for p in xvfb xdotool alacritty konsole stterm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    $sudo apt-get install -y -q --no-install-recommends "$p" >/dev/null 2>&1 ||
    echo "bench: package $p is unavailable; it is left out" >&2
done

work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do read -r n <"$work/display" && break; sleep 0.1; done
export DISPLAY=":${n:?Xvfb did not start}"
# Quorvel's settings live in the private folder; every shell gets the user's
# own home (Quorvel's session shell always does), so all read the same files.
userhome=$(getent passwd "$(id -u)" | cut -d: -f6)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

now() { date +%s%N; }
# Waits (polling every 10 ms, at most 60 s) for a window whose title matches.
windowof() {
  local id
  for _ in $(seq 6000); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.01
  done
  return 1
}

"$build/bench/bench_document" "$work/Bench"
# 20 MB of colour: 80 characters a line, each with an SGR of its own, no two
# neighbours alike (the same kind of stream as the repaint benchmark's).
awk 'BEGIN {
  for (n = r = 0; n < 20 * 1024 * 1024; r++) {
    line = ""
    for (c = 0; c < 80; c++) {
      f = (r + c) % 8; b = (r + 2 * c + 3) % 8; if (b == f) b = (b + 1) % 8
      line = line sprintf("\033[%d;%dm%c", 30 + f, 40 + b, 65 + (r * 80 + c) % 58)
    }
    line = line "\033[0m"
    print line
    n += length(line) + 1
  }
}' >"$work/colour"
# A fresh settings folder shows the first-run notice once: it is answered
# here, with Return as a user would, before the timed runs.
HOME="$work" "$build/quorvel" "$work/Bench" &
first=$!
notice=$(windowof '^Cryptography$')
xdotool windowfocus --sync "$notice" key Return
windowof '^Bench( +[0-9]+)?$' >/dev/null
kill -TERM $first
wait $first || true

# One timed run of program $1 with the typed work $2; prints nanoseconds.
runone() {
  local t0 pid id shell
  t0=$(now)
  case $1 in
  quorvel)
    HOME="$work" "$build/quorvel" "$work/Bench" &
    pid=$!
    id=$(windowof '^Bench( +[0-9]+)?$')
    # The session's shell is up once the title loses its brackets.
    shell=$(cat /proc/$pid/task/$pid/children)
    xdotool windowfocus --sync "$id" type --delay 1 "$2; exit"
    xdotool key --window "$id" Return
    # The shell ends after the work; then the program is asked to quit.  One
    # waiter checks the shell every 10 ms: a loop of `cat` and `sleep` would
    # start 200 programs a second on the cores the terminal is measured on.
    tail --pid="${shell%% *}" -s 0.01 -f /dev/null
    kill -TERM $pid
    ;;
  alacritty)
    HOME="$userhome" alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=24 \
      -e bash -l -c "$2" >/dev/null 2>&1 &
    pid=$!
    ;;
  konsole)
    HOME="$userhome" konsole --nofork -p TerminalColumns=80 -p TerminalRows=24 \
      -e bash -l -c "$2" >/dev/null 2>&1 &
    pid=$!
    ;;
  st)
    HOME="$userhome" st -g 80x24 -e bash -l -c "$2" >/dev/null 2>&1 &
    pid=$!
    ;;
  esac
  wait $pid || true
  echo $(($(now) - t0))
}

progs=(quorvel)
command -v alacritty >/dev/null && progs+=(alacritty)
command -v konsole >/dev/null && progs+=(konsole)
command -v st >/dev/null && progs+=(st)

jobs=("seq 1 2000000" "cat $work/colour" "true")
names=("seq 1 2000000" "cat 20 MB colour")
fixedjob=$((${#jobs[@]} - 1))
for ((r = 1; r <= rounds; r++)); do
  for ((j = 0; j < ${#jobs[@]}; j++)); do
    for p in "${progs[@]}"; do
      t=$(runone "$p" "${jobs[j]}")
      echo "$p $j $t" >>"$work/times"
      echo "round $r: $p '${jobs[j]}' $(awk -v t="$t" 'BEGIN {printf "%.3f s", t / 1e9}')" >&2
    done
  done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A fixed
for p in "${progs[@]}"; do
  fixed[$p]=$(awk -v p="$p" -v j=$fixedjob '$1 == p && $2 == j {print $3}' "$work/times" | median)
done
for ((j = 0; j < fixedjob; j++)); do
  declare -A total=()
  for p in "${progs[@]}"; do
    total[$p]=$(awk -v p="$p" -v j=$j '$1 == p && $2 == j {print $3}' "$work/times" | median)
  done
  echo
  echo "| program | ${names[j]} (median of $rounds) | fixed cost | net | total / st | net / st |"
  echo "|---|---|---|---|---|---|"
  for p in "${progs[@]}"; do
    awk -v p="$p" -v t="${total[$p]}" -v f="${fixed[$p]}" -v st="${total[st]:-0}" -v sf="${fixed[st]:-0}" 'BEGIN {
      r = st > 0 ? sprintf("%.2fx", t / st) : "-"
      n = st - sf > 0 ? sprintf("%.2fx", (t - f) / (st - sf)) : "-"
      printf "| %s | %.3f s | %.3f s | %.3f s | %s | %s |\n", p, t / 1e9, f / 1e9, (t - f) / 1e9, r, n
    }'
  done
done
