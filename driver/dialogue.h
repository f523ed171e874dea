// The whole run of the tool: the processor self-test, the five questions,
// the loading, the rows and the normal end.
#pragma once

namespace driver {

[[noreturn]] void run_dialogue();

}  // namespace driver
