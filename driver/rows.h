// The delay-embedding rows: create the output file and write one record per
// row, each built completely in the row buffer before its statement begins.
#pragma once

namespace driver {

void write_rows();

}  // namespace driver
