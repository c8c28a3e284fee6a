#!/usr/bin/env bash
# The library's dynamic symbols are exactly the functions its header declares.
# Usage: check_exports.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
expected=$(sed -n 's/^QTX4720_API .*\b\(qtx4720_[A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWiV]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u)
if [[ "$expected" != "$exported" ]]; then
  echo "exports differ from the header (< header, > library):"
  diff <(echo "$expected") <(echo "$exported") || true
  exit 1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[[ "$soname" == libqtx4720.so.1 ]] || { echo "SONAME is '$soname', not libqtx4720.so.1"; exit 1; }
echo "$(echo "$expected" | wc -l) functions exported, SONAME $soname"
