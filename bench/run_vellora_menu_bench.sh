#!/usr/bin/env bash
# The thumbnail menu of nine pictures, vellora in the virtual PC against
# GraphicsMagick's gm montage making the same 3 x 3 sheet of 205 x 99 thumbnails.
# Prints the time of each (best of several runs, whole processes), the ratio,
# and the peak memory; then vellora's peak memory for pictures of 3000 and
# 12000 rows, which stays the same.
#
#   bench/run_vellora_menu_bench.sh     (BUILD=DIR for another build tree, RUNS=N)
set -eu

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$SRC/build}
RUNS=${RUNS:-5}
. "$SRC/scripts/lib/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" graphicsmagick time

# SKIP_BUILD=1 uses the bench already built in BUILD.
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" --parallel "$(jobs_for_build)" --target vellora_menu_bench >/dev/null
fi
BENCH=$BUILD/bench/vellora_menu_bench
[ -x "$BENCH" ] || { echo "no $BENCH: build it first, or leave SKIP_BUILD unset" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pcbox-menu-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

# best_of COMMAND...: "WALL PEAK": the least wall time in seconds of RUNS runs
# of the whole process, and its peak memory in KiB (GNU time).
best_of() {
    best=""
    for i in $(seq "$RUNS"); do
        start=$(now)
        /usr/bin/time -f "%M" -o "$WORK/peak" "$@" >"$WORK/out" 2>&1 || { echo "failed: $*" >&2; cat "$WORK/out" >&2; exit 1; }
        end=$(now)
        line="$(echo "$start $end" | awk '{ printf "%.4f", $2 - $1 }') $(tail -n 1 "$WORK/peak")"
        best=$(printf '%s\n%s\n' "$best" "$line" | awk 'NF == 2' | sort -n | head -n 1)
    done
    echo "$best"
}

# The menu build inside the virtual PC, as the bench reports it: the least of RUNS.
best_build() {
    for i in $(seq "$RUNS"); do "$BENCH" run "$1"; done | sed 's/seconds=\([0-9.]*\).*/\1/' | sort -n | head -n 1
}

echo "vellora: the menu build in the virtual PC (build_s) and the whole process (process_s);"
echo "gm montage: its whole process. Ratios are gm montage's time over vellora's."
printf '%-6s %9s %10s %10s %12s %12s %9s %9s\n' pictures build_s process_s montage_s vellora_peak montage_peak ratio process_ratio
for kind in ega busy photo; do
    "$BENCH" make "$WORK/$kind" "$kind"
    build=$(best_build "$WORK/$kind")
    ours=$(best_of "$BENCH" run "$WORK/$kind")
    theirs=$(best_of gm montage "$WORK/$kind"/PIC*.PCX -filter point -geometry '205x99!+0+0' -tile 3x3 \
        "$WORK/sheet.pcx")
    echo "$kind $build $ours $theirs" | awk '{
        printf "%-6s %9.4f %10.4f %10.4f %8d KiB %8d KiB %8.1fx %8.1fx\n", $1, $2, $3, $5, $4, $6, $5 / $2, $5 / $3 }'
    rm -rf "$WORK/$kind"
done

echo
echo "vellora's peak memory against picture height (4000 columns, 8 bits):"
for height in 3000 12000; do
    "$BENCH" make "$WORK/tall$height" photo "$height"
    "$BENCH" run "$WORK/tall$height" | sed "s/^/  $height rows: /"
    rm -rf "$WORK/tall$height"
done
