// The delay-embedding rows: create the output file and write one record per
// row, each row's index checks all passed before its statement begins.
#pragma once

namespace driver {

void write_rows();

}  // namespace driver
