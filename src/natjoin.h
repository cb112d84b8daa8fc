// The whole transformation: the input's bytes in, the output's bytes out.
#pragma once

#include <ostream>
#include <string_view>

namespace natjoin {

// Writes the input unchanged (a last line without a line break gets one), then,
// when the query line names a table, an empty line and the result table.
// Failures of `out` surface as the stream reports them (its state or exceptions).
void run(std::string_view input, std::ostream& out);

}  // namespace natjoin
