#!/usr/bin/env bash
# Runs the example program and checks what it prints: ten readings, then the run's end.
# Usage: check_example.sh PROGRAM [ARGS...]
set -euo pipefail
output=$("$@")
echo "$output"
readings=$(grep -cE '^00(0[1-9]|10)  ' <<<"$output" || true)
[[ $readings -eq 10 ]] || { echo "expected 10 reading lines, got $readings"; exit 1; }
grep -qx '10 readings, complete' <<<"$output" || { echo "no '10 readings, complete' line"; exit 1; }
