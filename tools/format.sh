#!/usr/bin/env bash
# The formatter (.clang-format, clang-format 14) over the C++ files.
#   bash tools/format.sh --check [FILE...]   fails on a file clang-format would change
#   bash tools/format.sh --all               formats the whole tree in place
#   bash tools/format.sh --all --check       checks the whole tree
#   bash tools/format.sh FILE...             formats the files in place
# Without files, --check takes the files changed since the merge base with
# main (committed or not); on main itself, or in a clone without it, the
# files of the last commit.  Files the tools generate are left as written.
set -euo pipefail
cd "$(dirname "$0")/.."

# Written by tools/codepage037.py, tools/codepageapl.py and crypto/blowfishpi.py.
generated=(config/codepage.cpp config/aplcharset.cpp crypto/blowfishpi.cpp)

check=0 all=0 files=()
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    --all) all=1 ;;
    -*) echo "format: unknown option $arg; use [--check] [--all] [FILE...]" >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done

clangformat=${CLANG_FORMAT:-clang-format}
if ! command -v "$clangformat" >/dev/null; then
  echo "format: $clangformat is missing (Debian: apt-get install clang-format)" >&2
  exit 1
fi

if [ "$all" -eq 1 ]; then
  [ ${#files[@]} -eq 0 ] || { echo "format: --all takes no files" >&2; exit 2; }
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
elif [ ${#files[@]} -eq 0 ]; then
  [ "$check" -eq 1 ] || { echo "format: name the files, or use --all or --check" >&2; exit 2; }
  base=
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref")
      break
    fi
  done
  if [ -n "$base" ] && [ "$base" != "$(git rev-parse HEAD)" ]; then
    mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    mapfile -t files < <(git diff --name-only --diff-filter=d HEAD~1 HEAD -- '*.cpp' '*.h')
  else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
  fi
fi

keep=()
for f in "${files[@]}"; do
  case "$f" in *.cpp|*.h) ;; *) continue ;; esac
  [ -f "$f" ] || { echo "format: no file $f" >&2; exit 2; }
  skip=0
  for g in "${generated[@]}"; do [ "$f" = "$g" ] && skip=1; done
  [ "$skip" -eq 1 ] || keep+=("$f")
done
if [ ${#keep[@]} -eq 0 ]; then
  echo "format: no C++ files to $([ "$check" -eq 1 ] && echo check || echo format)"
  exit 0
fi

if [ "$check" -eq 1 ]; then
  if printf '%s\0' "${keep[@]}" | xargs -0 -n 50 "$clangformat" --style=file --dry-run -Werror; then
    echo "format: ${#keep[@]} file(s) as .clang-format writes them"
  else
    echo "format: the files above differ from .clang-format; run bash tools/format.sh FILE... on them" >&2
    exit 1
  fi
else
  printf '%s\0' "${keep[@]}" | xargs -0 -n 50 "$clangformat" --style=file -i
  echo "format: ${#keep[@]} file(s) formatted"
fi
