// The cases and rows of tables that a user-mode emulator (qemu-user, Wine)
// cannot carry, skipped with their reasons: one list (skips.cpp), linked
// into every test program. A whole case is skipped as it starts; a row of a
// table is left out by the table's loop through shown_rows.
//
// The list is checked in every build, emulated or not: a test program whose
// list names a case it does not have refuses to run, and a case fails when
// the list names a row that its table does not have, or rows of it when it
// takes no table through shown_rows; so renaming a case or a row cannot
// silently drop its skip.
#pragma once

#include <cstddef>
#include <functional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace emulation {

// For the rows of the current case, named in table order: true for each row
// that this build skips (each such row is printed with its reason). Fails the
// current case when the list names a row of it that is not among `rows`.
std::vector<bool> skipped_rows(const std::vector<std::string_view>& rows);

// The rows of `table` (an array or a vector) that run in this build, in
// table order. `name_of` gives a row's name (by default its member `name`);
// it may form the name on the spot.
template <typename Table, typename Name>
auto shown_rows(const Table& table, Name name_of) {
  using Row = std::ranges::range_value_t<Table>;
  std::vector<std::string> names;
  for (const Row& row : table) names.emplace_back(std::invoke(name_of, row));
  const std::vector<bool> skipped = skipped_rows(std::vector<std::string_view>(names.begin(), names.end()));
  std::vector<Row> shown;
  std::size_t i = 0;
  for (const Row& row : table) {
    if (!skipped[i++]) shown.push_back(row);
  }
  return shown;
}

template <typename Table>
auto shown_rows(const Table& table) {
  return shown_rows(table, [](const auto& row) { return std::string_view(row.name); });
}

}  // namespace emulation
