// Evaluating a query: the named tables joined from left to right.
#pragma once

#include "input/reader.h"
#include "table/writer.h"

namespace natjoin {

// Writes the result section for the query of `input`: the first named table,
// joined in turn with each further named table, names that match no table
// skipped. Rows are written as they are produced; the result is never held.
void evaluate(const Input& input, Writer& out);

}  // namespace natjoin
