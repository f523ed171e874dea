// Status values: the 32-bit identity of every diagnostic. The top two bits
// are the severity class, the low 16 bits the message number; after a severe
// report the status value is the process's exit status.
#pragma once

#include <cstdint>

namespace diagnostics {

enum class Severity : std::uint32_t { none = 0, info = 1, error = 2, severe = 3 };

constexpr std::uint32_t status_value(Severity severity, std::uint16_t number) {
  return (static_cast<std::uint32_t>(severity) << 30) | number;
}
constexpr Severity severity_of(std::uint32_t status) { return static_cast<Severity>(status >> 30); }
constexpr std::uint16_t number_of(std::uint32_t status) {
  return static_cast<std::uint16_t>(status & 0xFFFFu);
}

// The message numbers this tool can meet.
namespace message {
inline constexpr std::uint16_t internal_check_failure = 8;
inline constexpr std::uint16_t permission_denied = 9;
inline constexpr std::uint16_t cannot_overwrite = 10;
inline constexpr std::uint16_t record_too_long = 22;
inline constexpr std::uint16_t end_of_file = 24;
inline constexpr std::uint16_t close_error = 28;
inline constexpr std::uint16_t file_not_found = 29;
inline constexpr std::uint16_t open_failure = 30;
inline constexpr std::uint16_t write_error = 38;
inline constexpr std::uint16_t read_error = 39;
inline constexpr std::uint16_t insufficient_memory = 41;
inline constexpr std::uint16_t no_such_device = 42;
inline constexpr std::uint16_t file_name_error = 43;
inline constexpr std::uint16_t write_to_readonly = 47;
inline constexpr std::uint16_t syntax_error = 59;
inline constexpr std::uint16_t conversion_error = 64;
inline constexpr std::uint16_t access_violation = 157;
inline constexpr std::uint16_t array_bounds = 161;
inline constexpr std::uint16_t illegal_instruction = 168;
inline constexpr std::uint16_t noncontinuable = 169;
inline constexpr std::uint16_t stack_overflow = 170;
inline constexpr std::uint16_t exception_code = 172;
inline constexpr std::uint16_t console_event = 200;
inline constexpr std::uint16_t division_flaw = 201;
}  // namespace message

}  // namespace diagnostics
