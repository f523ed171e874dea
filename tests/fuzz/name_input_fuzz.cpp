// Name input from the console input unit over arbitrary bytes in arbitrary
// read sizes: each answer is the first 64 bytes of its record, byte for
// byte, blanks after them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_syscalls.h"
#include "tests/fuzz/fuzz_stream.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace {

// The console unit is connected and closed once per input; its standard
// input stays open.
int keep_open(int) { return 0; }

}  // namespace

// Standard input is not a terminal here, whatever the fuzzer was started
// from: the reads go one byte at a time, as from a pipe.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int null_device = open("/dev/null", O_RDONLY);
  if (null_device >= 0 && null_device != 0) {
    dup2(null_device, 0);
    close(null_device);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::system_calls().close = keep_open;
  fuzz_stream::start(data, size, static_cast<std::uint32_t>(size));

  // Whole records only: standard input that is not a terminal drops an
  // unfinished last line.
  for (const std::string& record : fuzz_stream::plain_records(data, size, false)) {
    char name[textio::name_length];
    textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
    std::string expected = record.substr(0, textio::name_length);
    expected.resize(textio::name_length, ' ');
    if (std::memcmp(name, expected.data(), textio::name_length) != 0) std::abort();
  }
  textio::close_unit(textio::console_input_unit);
  return 0;
}
