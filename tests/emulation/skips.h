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
#include <string_view>
#include <vector>

namespace emulation {

// For the rows of the current case, named in table order: true for each row
// that this build skips (each such row is printed with its reason). Fails the
// current case when the list names a row of it that is not among `rows`.
std::vector<bool> skipped_rows(const std::vector<std::string_view>& rows);

// The rows of `table` that run in this build, in table order. `name_of`
// gives a row's name (by default its member `name`).
template <typename Row, std::size_t N, typename Name>
std::vector<Row> shown_rows(const Row (&table)[N], Name name_of) {
  std::vector<std::string_view> names;
  for (const Row& row : table) names.emplace_back(std::invoke(name_of, row));
  const std::vector<bool> skipped = skipped_rows(names);
  std::vector<Row> shown;
  for (std::size_t i = 0; i < N; ++i) {
    if (!skipped[i]) shown.push_back(table[i]);
  }
  return shown;
}

template <typename Row, std::size_t N>
std::vector<Row> shown_rows(const Row (&table)[N]) {
  return shown_rows(table, [](const Row& row) { return std::string_view(row.name); });
}

}  // namespace emulation
