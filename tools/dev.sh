#!/usr/bin/env bash
# Set-up, build, run and test on Debian 12.
#   bash tools/dev.sh run    install what is missing, build, register with the desktop, start Quorvel
#   bash tools/dev.sh test   install what is missing, build, run every test
#   bash tools/dev.sh bench  install what is missing, build, run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

# Every package must install beside the others in one apt-get call (telnetd-ssl,
# for one, conflicts with telnetd; TLS peers come from openssl s_server).
packages=(
  build-essential binutils cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-multimedia-dev libgl-dev libssl-dev libkrb5-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  xvfb xdotool imagemagick x11-utils xclip
  python3 python3-cryptography python3-pycryptodome openssl socat lrzsz vttest libvterm-dev poppler-utils
  xterm
  openssh-server openssh-client telnetd inetutils-telnet dante-server
  krb5-kdc krb5-admin-server krb5-user hercules
  openbox
  hfsutils macutils
)

# The benchmarks' yardsticks and tools, run beside Quorvel and never by the
# tests: the terminals it is set against, hyperfine, the heap profiler, and
# the XTest and XDamage libraries the key latency is measured through.
benchpackages=(hyperfine alacritty stterm konsole heaptrack libxtst-dev libxdamage-dev)

setup() { # extra packages...
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

jobs=$(nproc)

# Runs a command with a private X server (Xvfb) as its display; the server
# ends with the command.
withxvfb() {
  local dir num xpid rc=0
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  # Xvfb picks a free display and writes its number once it takes clients;
  # -noreset keeps a short client from resetting it under a slower one.
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  xpid=$!
  if read -r -t 30 num <"$dir/display" && [ -n "$num" ]; then
    DISPLAY=":$num" QT_QPA_PLATFORM=xcb "$@" || rc=$?
  else
    echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; rc=1
  fi
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  rm -rf "$dir"
  return "$rc"
}

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Registers the built program with the desktop: its .desktop entry, and the
# default handler of telnet:, ssh: and tn3270: URLs.  A URL clicked while
# Quorvel runs opens in the running program.
desktop() { # the program
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  local mimeapps="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  mkdir -p "$apps" "$(dirname "$mimeapps")"
  sed "s|@QUORVEL@|$1|" "$top/tools/quorvel.desktop" >"$apps/quorvel.desktop"
  python3 - "$mimeapps" <<'PY'
import sys
path = sys.argv[1]
keys = {"x-scheme-handler/%s" % s: "quorvel.desktop" for s in ("telnet", "ssh", "tn3270")}
try:
    lines = open(path).read().splitlines()
except FileNotFoundError:
    lines = []
out, section, placed = [], None, False
for line in lines:
    if line.startswith("["):
        if section == "[Default Applications]" and not placed:
            out += ["%s=%s" % kv for kv in keys.items()]
            placed = True
        section = line.strip()
    elif section == "[Default Applications]" and line.split("=", 1)[0] in keys:
        continue
    out.append(line)
if not placed:
    if section != "[Default Applications]":
        out.append("[Default Applications]")
    out += ["%s=%s" % kv for kv in keys.items()]
open(path, "w").write("\n".join(out) + "\n")
PY
  if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps" || true; fi
  echo "Quorvel handles telnet:, ssh: and tn3270: URLs ($apps/quorvel.desktop)"
}

case "${1:-}" in
  run)
    setup
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF -DQUORVEL_FUZZ=OFF -DQUORVEL_TESTS=OFF
    desktop "$top/build/quorvel"
    exec ./build/quorvel "${@:2}"
    ;;
  test)
    setup
    # The layers between the folders first: a broken rule fails at once; then
    # the READMEs' floor lines and file tables, and include hygiene.
    python3 tools/layers.py
    python3 tools/layers.py --readme
    python3 tools/includes.py
    # The formatter over what this branch changed, once the tree has been
    # formatted (its commit listed in .git-blame-ignore-revs): before that it
    # would flag every line the file's author wrapped by hand.
    if grep -q '^[0-9a-f]\{40\}' .git-blame-ignore-revs 2>/dev/null; then
      bash tools/format.sh --check
    fi
    # A new warning fails CI (GCC here, clang in the fuzz build).
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    # Then the calls between them: no object file references a symbol of a higher floor.
    python3 tools/layers.py --quiet --objects build-asan
    export QT_QPA_PLATFORM=offscreen
    # Leaks fail a test or a fuzzer; tools/lsan.supp lists the libraries' own, with why.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
      CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
      # What a fuzzer finds (crash-*, leak-*, timeout-*, oom-*) is written to
      # build-fuzz/artifacts/<target>/, never into the tree.  An input that once
      # failed lives, after its fix, in the regression corpus fuzz/corpus/<name>/
      # of target fuzz_<name>: every one is replayed before the timed runs.
      fuzzfail=0
      for f in build-fuzz/fuzz/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        mkdir -p "build-fuzz/artifacts/$name"
        inputs=()
        if [ -d "fuzz/corpus/${name#fuzz_}" ]; then
          mapfile -d '' inputs < <(find "fuzz/corpus/${name#fuzz_}" -type f ! -name '.*' -print0 | sort -z)
        fi
        [ ${#inputs[@]} -gt 0 ] || continue
        if "$f" -artifact_prefix="build-fuzz/artifacts/$name/" -rss_limit_mb=2048 "${inputs[@]}" \
          >"build-fuzz/$name.replay.log" 2>&1; then
          echo "fuzz $name: ${#inputs[@]} regression inputs replayed, no crash"
        else
          echo "fuzz $name FAILED on its regression corpus:"; tail -40 "build-fuzz/$name.replay.log"; fuzzfail=1
        fi
      done
      [ "$fuzzfail" -eq 0 ] || exit 1
      # Each target runs for 20 s; they run side by side, seeded with their regression corpus.
      pids=()
      for f in build-fuzz/fuzz/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        mkdir -p "build-fuzz/corpus/$name"
        seeds=()
        [ -d "fuzz/corpus/${name#fuzz_}" ] && seeds=("fuzz/corpus/${name#fuzz_}")
        "$f" -max_total_time=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name/" \
          "build-fuzz/corpus/$name" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1 &
        pids+=("$!:$name")
      done
      for entry in "${pids[@]}"; do
        pid=${entry%%:*}; name=${entry#*:}
        if wait "$pid"; then
          echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$') runs, no crash"
        else
          echo "fuzz $name FAILED (the input is in build-fuzz/artifacts/$name/):"; tail -40 "build-fuzz/$name.log"; fuzzfail=1
        fi
      done
      [ "$fuzzfail" -eq 0 ] || exit 1
    fi
    # The tests last, so their summaries close the output.
    (cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 600)
    # The unit tests again in an optimised build without the sanitizers: a
    # freed block comes back at once there, timings differ, and a test that
    # leans on either passes only under the sanitizer.  Only the unit test
    # programs are built (with the program they start).
    cmake -S "$top" -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF -DQUORVEL_FUZZ=OFF \
      -DQUORVEL_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    mapfile -t unittargets < <(cmake --build build-rel --target help | sed -n 's/^\(test_[a-z0-9_]*\):.*/\1/p' \
      | grep -v -e '_interop$' -e '^test_journey$')
    cmake --build build-rel -j "$jobs" --target "${unittargets[@]}"
    (cd build-rel && ctest -L unit -j "$jobs" --output-on-failure --timeout 600)
    ;;
  bench)
    setup "${benchpackages[@]}"
    build build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON
    # Headless, unless a benchmark's source says "// bench: needs a display":
    # that one gets an X server of its own.  Each runs from a fresh home; one
    # that fails does not stop the others, and the command fails at the end.
    # A program of bench/ that does not use Google Benchmark is a helper (bench_document).
    benchfail=()
    for b in build-bench/bench/bench_*; do
      [ -x "$b" ] || continue
      name=$(basename "$b")
      src="bench/${name#bench_}.cpp"
      grep -q '^#include <benchmark/benchmark.h>' "$src" 2>/dev/null || continue
      home=$(mktemp -d)
      rc=0
      if grep -q '^// bench: needs a display' "$src"; then
        withxvfb env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" "$b" || rc=$?
      else
        env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen "$b" || rc=$?
      fi
      rm -rf "$home"
      [ "$rc" -eq 0 ] || benchfail+=("$name")
    done
    if [ ${#benchfail[@]} -gt 0 ]; then
      echo "benchmarks that failed: ${benchfail[*]}" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: bash tools/dev.sh run|test|bench" >&2
    exit 2
    ;;
esac
