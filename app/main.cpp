// delay-embed: the delay-embedding matrix of a scalar time series. The tool
// takes no arguments; it asks its questions on the console.
#include "diagnostics/faults.h"
#include "driver/dialogue.h"

int main() {
  diagnostics::start_diagnostics();
  driver::run_dialogue();
}
