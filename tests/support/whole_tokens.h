// The tool's token readings for a token handed over whole, as the tables of
// tokens, the fuzz targets and the benchmarks hand them: converted only
// when the reading takes all of the token; anything else (an empty token
// too) is a conversion_error.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/convert.h"

namespace test_support {

template <typename Item>
textio::TokenReading<Item> read_whole(std::string_view token,
                                      textio::TokenReading<Item> (*read)(const char*, const char*)) {
  const textio::TokenReading<Item> failure{Item{}, textio::TokenOutcome::conversion_error, 0};
  if (token.empty()) return failure;
  const textio::TokenReading<Item> reading = read(token.data(), token.data() + token.size());
  if (reading.outcome != textio::TokenOutcome::converted || reading.length != token.size()) return failure;
  return reading;
}

inline textio::TokenReading<float> convert_real_token(std::string_view token) {
  return read_whole(token, textio::read_real_token);
}
inline textio::TokenReading<std::int32_t> convert_integer_token(std::string_view token) {
  return read_whole(token, textio::read_integer_token);
}
inline textio::TokenReading<double> convert_to_double(std::string_view token) {
  return read_whole(token, textio::read_double_token);
}

}  // namespace test_support
