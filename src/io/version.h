// What natjoin --version prints: the version, then what this build uses.
#pragma once

#include <string>

namespace natjoin::io {

// "natjoin VERSION" and a line "features: ..." naming the threads and each
// system path the build was configured with, for bug reports.
std::string versionText();

}  // namespace natjoin::io
