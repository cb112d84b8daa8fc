/*
 * Builds the version text by collecting a name for each feature compiled in, as the preprocessor
 * decides, then joining the names into one list that fills a message after the version.
 */
#include "io/version.h"

#include <string_view>
#include <vector>

#include "io/report.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

// Threads are listed unconditionally, so there is at least one entry; the others follow in the
// order of the tests.
std::string versionText() {
  // From the definitions configuring found (cmake/platform.cmake).
  std::vector<std::string_view> features = {msg::kFeatureThreads};
#ifdef __SSE2__
  features.push_back(msg::kFeatureSse2);  // sixteen bytes a step in the table files' scans
#endif
#ifdef NATJOIN_HAVE_COPY_FILE_RANGE
  features.push_back(msg::kFeatureCopyFileRange);
#endif
#ifdef NATJOIN_HAVE_SCHED_GETAFFINITY
  features.push_back(msg::kFeatureAffinity);
#endif
#ifdef NATJOIN_HAVE_MAP_POPULATE
  features.push_back(msg::kFeatureMapPopulate);
#endif
#ifdef NATJOIN_HAVE_MADV_DONTNEED
  features.push_back(msg::kFeatureGiveBack);
#endif
#ifdef NATJOIN_HAVE_O_TMPFILE
  features.push_back(msg::kFeatureTmpfile);
#endif
#ifdef NATJOIN_HAVE_RENAME_EXCHANGE
  features.push_back(msg::kFeatureRenameExchange);
#endif
#if NATJOIN_HAVE_ZLIB
  // Tested by value, unlike the #ifdef checks above: a macro defined as 0 leaves its name out, as
  // does an undefined one.
  features.push_back(msg::kFeatureGzip);
#endif
#if NATJOIN_HAVE_ZSTD
  features.push_back(msg::kFeatureZstd);
#endif
#if NATJOIN_HAVE_BZIP2
  features.push_back(msg::kFeatureBzip2);
#endif
#if NATJOIN_HAVE_LZMA
  features.push_back(msg::kFeatureXz);
#endif
#ifdef NATJOIN_PORTABLE
  features.push_back(msg::kFeaturePortable);
#endif
  std::string list;
  for (std::string_view feature : features) {
    // With threads and gzip, only the second pass finds text in the list and adds a separator, so
    // none leads or trails.
    if (!list.empty()) list += msg::kFeatureSeparator;
    list += feature;
  }
  return fill(msg::kVersion, {NATJOIN_VERSION}) + fill(msg::kFeatures, {list});
}

}  // namespace natjoin::io
