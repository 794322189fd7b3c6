# C++ style is a machine check: clang-format must have nothing to change.
set -euo pipefail
files=$(git ls-files -co --exclude-standard '*.cpp' '*.hpp' | grep -v '^frontend/' || true)
[ -z "$files" ] || clang-format --dry-run --Werror $files
