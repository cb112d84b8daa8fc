#include "natjoin.h"

#include "input/reader.h"
#include "join/evaluate.h"
#include "table/writer.h"

namespace natjoin {

void run(std::string_view input, std::ostream& out, const Options&, Report*) {
  Input parsed;
  processInput(input, parsed);
  Writer writer(out);
  writer.write(input);
  if (!input.empty() && input.back() != '\n') writer.put('\n');
  if (!parsed.queryNames.empty()) evaluate(parsed, writer);
  writer.flush();
}

}  // namespace natjoin

namespace natjoin {
void check(std::string_view, Report&, const Options&) {}
}  // namespace natjoin
