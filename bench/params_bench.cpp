// The whole delay and dimension analysis on a series file, timed step by
// step: the mutual information, then the false nearest neighbours and
// Cao's E1 and E2. The values are read one a line as binary32 (the bench
// series are plain decimals, which every reader turns into the same
// binary32 values), so that the analysis alone is timed.
//
//   params_bench FILE [THREADS [MAX_DIM DELAY RATIO THEILER [BINS MAX_DELAY]]]
//       prints the times in milliseconds and the curves
//   params_bench --values FILE [DIGITS]
//       prints the values read, DIGITS (default 9) significant digits a
//       line, for programs that read the text in double precision; 40
//       digits give every binary32 value exactly
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "params/analysis.h"

namespace {

std::vector<float> read_series(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "params_bench: cannot open %s\n", path);
    std::exit(2);
  }
  std::vector<float> values;
  std::string line;
  while (std::getline(in, line) && values.size() < 50000)
    values.push_back(std::strtof(line.c_str(), nullptr));
  return values;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--values") {
    const int digits = argc == 4 ? std::atoi(argv[3]) : 9;
    for (const float v : read_series(argv[2])) std::printf("%.*g\n", digits, static_cast<double>(v));
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: params_bench FILE [THREADS [M d R W [BINS T]]] | --values FILE [DIGITS]\n");
    return 2;
  }
  params::NeighbourSettings settings{10, 1, 2.0, 0, 1};
  int bins = 16;
  int max_delay = 20;
  if (argc > 2) settings.threads = std::atoi(argv[2]);
  if (argc > 6) {
    settings.max_dim = std::atoi(argv[3]);
    settings.delay = std::atoi(argv[4]);
    settings.ratio = std::atof(argv[5]);
    settings.theiler = std::atoi(argv[6]);
  }
  if (argc > 8) {
    bins = std::atoi(argv[7]);
    max_delay = std::atoi(argv[8]);
  }
  const std::vector<float> values = read_series(argv[1]);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<double> x = params::rescaled(values);
  const std::vector<double> mi = params::mutual_information(x, bins, max_delay);
  const double mi_ms = since(start);
  const auto neighbours_start = std::chrono::steady_clock::now();
  const params::DimensionCurves curves = params::dimension_curves(x, settings);
  const double neighbours_ms = since(neighbours_start);

  std::printf("# %zu values, %d threads: mutual information %.1f ms, neighbours %.1f ms, total %.1f ms\n",
              values.size(), settings.threads, mi_ms, neighbours_ms, since(start));
  for (std::size_t tau = 0; tau < mi.size(); ++tau) std::printf("%zu %.9g\n", tau, mi[tau]);
  std::printf("\n");
  for (std::size_t m = 0; m < curves.false_fraction.size(); ++m) {
    std::printf("%zu %.9g %.9g %.9g\n", m + 1, curves.false_fraction[m], curves.cao_e1[m], curves.cao_e2[m]);
  }
  return 0;
}
