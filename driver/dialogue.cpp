#include "driver/dialogue.h"

#include <cstring>

#include "diagnostics/environment.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "driver/model.h"
#include "driver/rows.h"
#include "driver/series.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace driver {

Model model;

namespace {

// The division defect of some early processors shows in this one quotient.
// The operands are read through volatile so that the compiler cannot fold
// the test away.
void processor_self_test() {
  volatile double dividend = 4195835.0;
  volatile double divisor = 3145727.0;
  double a = dividend;
  double b = divisor;
  double residue = a - (a / b) * b;
  if (residue != 0.0 && !diagnostics::switch_on("FOR_RUN_FLAWED_PENTIUM")) {
    diagnostics::report_condition(diagnostics::message::division_flaw);
  }
}

void ask(const char* question) {
  textio::begin_free_form_write();
  textio::put_text_item(question, std::strlen(question));
  textio::end_free_form_write();
}

void answer(std::int32_t& value) { textio::read_free_form_item(textio::console_input_unit, value, false); }

void answer(char (&name)[textio::name_length]) {
  textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
}

}  // namespace

// A frame of its own in every traceback, below the step that failed.
[[gnu::noinline]] void run_dialogue() {
  processor_self_test();
  ask("GIVE THE NUMBER OF INPUT DATA");
  answer(model.requested_count);
  ask("GIVE THE NAME OF INPUT FILE");
  answer(model.input_file_name);
  ask("GIVE THE NAME OF OUTPUT FILE");
  answer(model.output_file_name);
  ask("GIVE THE EMBEDDING DIMENSION");
  answer(model.embedding_dimension);
  ask("GIVE THE DELAY TIME");
  answer(model.delay);
  load_series();
  write_rows();
  textio::end_run();
}

}  // namespace driver
