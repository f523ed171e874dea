#!/bin/sh
# Renders docs/henon-params.png: both curves of delay-embed-params for the
# example series at delay 1, the mutual information over the delays beside
# the false nearest neighbours and Cao's E1 and E2 over the dimensions.
#
# Usage (from anywhere): docs/render-params.sh [path/to/delay-embed-params]
# Needs gnuplot with the pngcairo terminal (Debian: gnuplot-nox).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/delay-embed-params}
case $program in /*) ;; *) program=$(pwd)/$program ;; esac
[ -x "$program" ] || { echo "no executable $program: run 'make build' first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/henon.dat" "$work/"
(cd "$work" && "$program" --delay 1 --output params.dat henon.dat)

gnuplot <<GNUPLOT
set terminal pngcairo size 1000,420 enhanced font 'DejaVu Sans,11'
set output '$root/docs/henon-params.png'
set multiplot layout 1,2 title 'Hénon map, x coordinate (2000 values): delay-embed-params --delay 1'
set grid
set key top right
set title 'average mutual information (16 boxes)'
set xlabel 'delay {/Symbol t}'
set ylabel 'I({/Symbol t}) in nats'
set xrange [0:20]
plot '$work/params.dat' index 0 using 1:2 with linespoints pointtype 7 pointsize 0.6 \
     linecolor rgb '#1f4e9a' title 'I({/Symbol t})'
set title 'dimension curves at delay 1 (ratio 10)'
set xlabel 'embedding dimension m'
set ylabel ''
set xrange [1:10]
set yrange [0:1.6]
set key at graph 0.97, graph 0.5 right top
plot '$work/params.dat' index 1 using 1:2 with linespoints pointtype 7 pointsize 0.6 \
       linecolor rgb '#1f4e9a' title 'false nearest neighbours', \
     '' index 1 using 1:3 with linespoints pointtype 5 pointsize 0.6 linecolor rgb '#c0392b' title 'E1', \
     '' index 1 using 1:4 with linespoints pointtype 9 pointsize 0.7 linecolor rgb '#27864a' title 'E2'
unset multiplot
GNUPLOT
echo "wrote $root/docs/henon-params.png"
