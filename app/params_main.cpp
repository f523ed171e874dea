// delay-embed-params: the delay and the embedding dimension for delay-embed,
// chosen from a series read by the tool's own value rules.
#include <span>

#include "diagnostics/faults.h"
#include "params/program.h"

int main(int argc, char** argv) {
  diagnostics::start_diagnostics();
  // The arguments after the program's name; none when the system gave not
  // even that.
  std::span<const char* const> arguments;
  if (argc > 1) arguments = std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
  return params::run_program(arguments, DELAY_EMBED_VERSION);
}
