// Evaluating a query: the named tables joined from left to right.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "diag/diagnostics.h"
#include "input/reader.h"
#include "join/settings.h"
#include "table/row_source.h"
#include "table/writer.h"

namespace natjoin {

// Writes the result section for the query of `input` (read from `text`): the
// first named table, joined in turn with each further named table, names that
// match no table skipped. Rows are written as they are produced, in the order
// of the fold whatever the number of threads; the result is never held.
// `beforeResult` is called once the tables are indexed and the plan's warnings
// are in the report, before the result's first byte: what is said then comes
// before it. Warnings and the counts of each step go to `report` when given.
// With `firstRows`, the first table's rows come from it rather than its
// body, which is empty; that table is then named by no later step.
void evaluate(std::string_view text, const Input& input, Writer& out, const JoinSettings& settings,
              const std::function<void()>& beforeResult, Report* report,
              RowSource* firstRows = nullptr);

// Adds to `report` what evaluate() would warn about, reading every named
// table's rows but joining nothing; `beforeResult` is called where evaluate()
// calls it, the same warnings found before it.
void checkQuery(std::string_view text, const Input& input, const JoinSettings& settings,
                Report& report, const std::function<void()>& beforeResult = {});

// The first table or column that the settings' renames or selection name and
// the tables of `input` lack, or none; nothing is planned without either.
std::optional<UnknownName> unknownName(const Input& input, const JoinSettings& settings);

}  // namespace natjoin
