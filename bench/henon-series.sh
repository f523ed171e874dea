#!/usr/bin/env bash
# Writes the x coordinate of the Henon map (a = 1.4, b = 0.3) as a benchmark
# series: one value per line, six digits after the point, lines ended by
# carriage return and line feed. The first 100 iterates are dropped so that
# every value lies on the attractor.
#
#   bench/henon-series.sh [COUNT] > series.dat      (COUNT defaults to 50000)
set -euo pipefail
count=${1:-50000}
case $count in
  '' | *[!0-9]*) echo "usage: $0 [COUNT]" >&2; exit 2 ;;
esac
exec awk -v count="$count" 'BEGIN {
  x = 0.1; y = 0.1
  for (n = -100; n < count; n++) {
    next_x = 1 - 1.4 * x * x + y
    y = 0.3 * x
    x = next_x
    if (n >= 0) printf "%.6f\r\n", x
  }
}'
