// Name answers that hold a zero byte, through the real binary: inside the
// name it makes no valid file name (43, the message showing the name up to
// that byte), and no file of the shortened name is read or made; at the end
// of the answer it is dropped like a trailing blank.
#include <map>
#include <string>

#include "e2e/harness.h"

namespace e2e {
namespace {

using namespace std::string_literals;

TEST(EndToEndNames, ZeroByteInANameAnswer) {
  const std::string values = "1.0\r\n2.0\r\n3.0\r\n";
  const std::map<std::string, std::string> files = {{"series.txt", values}, {"s", values}};
  const struct {
    const char* name;
    std::string input_name, output_name;
    int unit;           // 0: the run ends normally
    const char* shown;  // the name that the message shows
  } cases[] = {
      {"input name, the part before the zero byte names a file", "s\0x.txt"s, "matrix.txt", 7, "s"},
      {"input name, blanks before it", "  s\0x.txt"s, "matrix.txt", 7, "s"},
      {"input name, the zero byte first", "\0series.txt"s, "matrix.txt", 7, ""},
      {"output name", "series.txt", "m\0x.txt"s, 8, "m"},
      {"output name, the part before the zero byte names a file", "series.txt", "s\0\0x"s, 8, "s"},
      {"zero bytes at the end of the input name", "series.txt\0\0"s, "matrix.txt", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files = files;
    options.stdin_bytes = answers(3, c.input_name, c.output_name, 1, 1);
    RunResult r = run(options);
    if (c.unit == 0) {
      EXPECT_EQ(ending(r), "exit status 0");
      EXPECT_BYTES(r.out, prompts() + report_line(3));
      EXPECT_BYTES(r.err, "");
      EXPECT_FILE(r, "matrix.txt", field(1000) + "\r\n" + field(2000) + "\r\n" + field(3000) + "\r\n");
      continue;
    }
    EXPECT_EQ(ending(r), "exit status 43");
    EXPECT_BYTES(first_line(r.err), severe(43, "file name specification error, unit " +
                                                   std::to_string(c.unit) + ", file " + c.shown));
    EXPECT_CONSOLE(r, prompts() + (c.unit == 8 ? report_line(3) : std::string()));
    EXPECT_EQ(r.files, files) << "no file read into a matrix, made or changed";
  }
}

}  // namespace
}  // namespace e2e
