#!/bin/sh
# Writes the example series: 2000 values of the x coordinate of the Henon map
#   x' = 1 - a x^2 + y,   y' = b x,   a = 1.4, b = 0.3,
# started at x = y = 0, with the first 100 iterates dropped as transients,
# one value per line with 6 decimals.
#
# Usage: sh examples/henon.sh > examples/henon.dat
set -eu
exec awk -v a=1.4 -v b=0.3 -v skip=100 -v n=2000 'BEGIN {
    x = 0; y = 0
    for (i = 1; i <= skip + n; i++) {
        xn = 1 - a * x * x + y
        y = b * x
        x = xn
        if (i > skip) printf "%.6f\n", x
    }
}'
