// What one run reads and joins: a natjoin INPUT or table files, behind the
// one run skeleton (io/command.h) that checks, writes OUTPUT and reports.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "diag/diagnostics.h"
#include "format/result_formats.h"
#include "io/output_file.h"
#include "natjoin.h"

namespace natjoin::io {

class RunSource {
 public:
  virtual ~RunSource() = default;

  // Reads every file whole, before OUTPUT is opened (it may be one of them),
  // keeping the warnings of reading when `keepWarnings`. Returns 0 to go on,
  // or the exit status once the reason is said.
  virtual int read(bool keepWarnings) = 0;

  // A table or column the options name that the tables read lack, if one is.
  virtual std::optional<UnknownName> unknownName(const Options& options) const = 0;

  // How the cells the join hands a result format are spelt.
  virtual format::CellSpelling cells() const = 0;
  // What OUTPUT, at `outputPath`, is made of besides the join's bytes, for a
  // run with `options`. An input that OUTPUT would be written over where it
  // stands moves into memory of its own first: the run reads it after.
  virtual OutputSource output(const Options& options, const std::string& outputPath) = 0;

  // Writes the join to `out`; warnings and counts go to `report` when given,
  // options.beforeResult called as natjoin::run() calls it.
  virtual void join(std::ostream& out, const Options& options, Report* report) = 0;
  // Collects what join() warns about, writing nothing.
  virtual void check(Report& report, const Options& options) = 0;
  // Moves the warnings of reading not said yet into `diagnostics`; join() and
  // check() give only the join's.
  virtual void takeReadWarnings(Diagnostics& diagnostics) = 0;

  // The warnings as lines, each at the place of the file it is about.
  virtual std::string warningLines(const Diagnostics& diagnostics) const = 0;
  // The --explain lines for a run that took `seconds`.
  virtual std::string explainLines(const Report& report, double seconds) const = 0;
  // The path a failure of the run as a whole is said about, as fail() takes it.
  virtual std::string blamed() const = 0;
};

}  // namespace natjoin::io
