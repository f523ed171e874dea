#!/usr/bin/env bash
# Writes a benchmark series of one of the kinds that real instruments give,
# one value per line, lines ended by carriage return and line feed:
#   noise    uniform values in [0, 1), six digits after the point
#   binary   the noise cut at 0.5: random 0 and 1
#   levels3  the noise on three levels: 0, 1, 2
#   counts   the Henon x series (bench/henon-series.sh) as integer counts
#            from 0 to 200, as a converter of about 8 bits gives it
#   digits2  the Henon x series rounded to 2 significant digits
# The noise comes from a fixed-seed generator (the minimal standard
# multiplicative one), so every system writes the same series.
#
#   bench/rounded-series.sh KIND [COUNT] > series.dat    (COUNT defaults to 50000)
set -euo pipefail
kind=${1:-}
count=${2:-50000}
case $kind in
  noise | binary | levels3 | counts | digits2) ;;
  *) echo "usage: $0 noise|binary|levels3|counts|digits2 [COUNT]" >&2; exit 2 ;;
esac
case $count in
  '' | *[!0-9]*) echo "usage: $0 KIND [COUNT]" >&2; exit 2 ;;
esac
exec awk -v kind="$kind" -v count="$count" 'BEGIN {
  seed = 12345; x = 0.1; y = 0.1
  for (n = -100; n < count; n++) {
    # 48271 * (2^31 - 1) < 2^53: every step is exact in double precision.
    seed = (seed * 48271) % 2147483647
    u = seed / 2147483647
    next_x = 1 - 1.4 * x * x + y
    y = 0.3 * x
    x = next_x
    if (n < 0) continue
    if (kind == "noise") printf "%.6f\r\n", u
    else if (kind == "binary") printf "%d\r\n", u < 0.5 ? 0 : 1
    else if (kind == "levels3") printf "%d\r\n", int(3 * u)
    else if (kind == "counts") printf "%d\r\n", int((x + 1.3) / 2.6 * 200 + 0.5)
    else printf "%.2g\r\n", x
  }
}'
