#!/usr/bin/env bash
# Installs the library's runtime and development files into a scratch prefix, then builds the
# example on its own against them, as a user would, and runs it against the simulated board.
# Usage: check_installed.sh BUILD_DIR EXAMPLE.c SCRATCH SIM_LIBRARY_DIR
set -euo pipefail
build=$1
example=$2
scratch=$3
sim=$4
rm -rf "$scratch"
mkdir -p "$scratch/work"
for component in libqtx4720 libqtx4720-dev; do
  cmake --install "$build" --prefix "$scratch/prefix" --component "$component" >/dev/null
done
pc=$(find "$scratch/prefix" -name qtx4720.pc)
[[ -n $pc ]] || { echo "qtx4720.pc was not installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
cp "$example" "$scratch/work/measure.c"
cd "$scratch/work"
# The example alone: no include path or library of the build tree.
cc -Wall -Wextra -Werror measure.c $(pkg-config --cflags --libs qtx4720) -o measure
libdir=$(pkg-config --variable=libdir qtx4720)
[[ -e $libdir/libqtx4720.so.1 ]] || { echo "libqtx4720.so.1 is not in $libdir"; exit 1; }
LD_LIBRARY_PATH="$libdir:$sim" "$(dirname "$0")/check_example.sh" ./measure
