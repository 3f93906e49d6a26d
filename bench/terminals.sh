#!/usr/bin/env bash
# `seq 1 2000000` in an 80 x 24 window of Quorvel (a local-shell session),
# alacritty, Konsole and st on one Xvfb display: wall time from launch until
# the output is done and the program has quit, measured with hyperfine.
# Usage: bash bench/terminals.sh BUILD_DIR   (Quorvel built in Release there)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
for p in xvfb xdotool hyperfine alacritty konsole stterm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    $sudo apt-get install -y -q --no-install-recommends "$p" >/dev/null 2>&1 ||
    echo "bench: package $p is unavailable; it is left out" >&2
done

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do read -r n <"$work/display" && break; sleep 0.1; done
export DISPLAY=":${n:?Xvfb did not start}"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

# The shell runs the work and then closes the session: the program quits
# when its last session ends (the document's shell exits, SIGTERM from the
# line below ends Quorvel the way a quit does).
job="seq 1 2000000"
cat >"$work/quorvel-run.sh" <<EOS
#!/bin/sh
"$build/quorvel" "$work/Bench" & pid=\$!
# The session's shell is the user's login shell: the work is typed into it.
# The window's title is the document's name with the session's number.
id=\$(xdotool search --sync --name '^Bench( +[0-9]+)?\$' | head -1)
xdotool windowfocus --sync \$id type --delay 1 "$job; touch $work/done"
xdotool key --window \$id Return
while [ ! -e "$work/done" ]; do sleep 0.01; done
kill -TERM \$pid; wait \$pid
rm -f "$work/done"
EOS
chmod +x "$work/quorvel-run.sh"
"$build/bench/bench_document" "$work/Bench"

# A fresh home shows the first-run notice once: it is answered here, with
# Return as a user would, before the timed runs.
"$build/quorvel" "$work/Bench" &
first=$!
notice=$(xdotool search --sync --name '^Cryptography$' | head -1)
xdotool windowfocus --sync "$notice" key Return
xdotool search --sync --name '^Bench( +[0-9]+)?$' >/dev/null
kill -TERM $first
wait $first || true

cmds=(-n quorvel "$work/quorvel-run.sh")
command -v alacritty >/dev/null && cmds+=(-n alacritty "alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=24 -e sh -c '$job'")
command -v konsole >/dev/null && cmds+=(-n konsole "konsole --nofork -p TerminalColumns=80 -p TerminalRows=24 -e sh -c '$job'")
command -v st >/dev/null && cmds+=(-n st "st -g 80x24 -e sh -c '$job'")
hyperfine --warmup 1 --runs 5 "${cmds[@]}" --export-markdown "$work/table.md"
cat "$work/table.md"
