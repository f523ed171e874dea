// Loading the series: open the input file, read at most requested_count
// values into the series, report how many were loaded, close the file.
#pragma once

namespace driver {

void load_series();

}  // namespace driver
