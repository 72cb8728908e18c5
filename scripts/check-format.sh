#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted with the repository's .clang-format; lists the files
# that are not and fails. Fix them with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./build-asan -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 1
fi
if ! clang-format --style=file --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above are not formatted (clang-format -i <file>)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
