#!/bin/sh
# Renders docs/henon-embedding.png: the example series embedded with m = 2 and
# tau = 1 by the tool itself, second column against the first, which draws
# the Henon attractor.
#
# Usage (from anywhere): docs/render-embedding.sh [path/to/delay-embed]
# Needs gnuplot with the pngcairo terminal (Debian: gnuplot-nox).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/tool/delay-embed}
case $tool in /*) ;; *) tool=$(pwd)/$tool ;; esac
[ -x "$tool" ] || { echo "no executable $tool: run 'make tool' first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/henon.dat" "$work/"
(cd "$work" && printf '2000\nhenon.dat\nembedded.dat\n2\n1\n' | "$tool" > /dev/null)

gnuplot <<GNUPLOT
set terminal pngcairo size 800,600 enhanced font 'DejaVu Sans,11'
set output '$root/docs/henon-embedding.png'
set title 'Hénon map, x coordinate: delay embedding m = 2, {/Symbol t} = 1 (2000 values)'
set xlabel 'x(i)'
set ylabel 'x(i+1)'
set key off
set grid
plot '$work/embedded.dat' using 1:2 with points pointtype 7 pointsize 0.35 linecolor rgb '#1f4e9a'
GNUPLOT
echo "wrote $root/docs/henon-embedding.png"
