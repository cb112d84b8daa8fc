# The system calls natjoin uses where the system has them, each found at
# configure time; without one, natjoin takes a plain POSIX path beside it.
#
#   NATJOIN_HAVE_COPY_FILE_RANGE   the copy of INPUT into OUTPUT in the kernel (else write(2))
#   NATJOIN_HAVE_SCHED_GETAFFINITY the CPUs of the affinity mask (else all the CPUs)
#   NATJOIN_HAVE_MAP_POPULATE      a mapped INPUT read in at once (else page by page)
#   NATJOIN_HAVE_MADV_DONTNEED     the pages of a large mapped INPUT given back once read
#                                  (else they count in its memory to the end)
#   NATJOIN_HAVE_O_TMPFILE         an output file with no name until it is whole
#                                  (else a named temporary file)
#   NATJOIN_HAVE_RENAME_EXCHANGE   an existing output swapped with the new one, which
#                                  ext4 does not write out first (else rename(2))
#   NATJOIN_HAVE_CLOSE_RANGE       the descriptors a child does not need closed in three
#                                  calls (else one close(2) each, up to the limit)
#
# -DNATJOIN_PORTABLE=ON switches them all off: the build that stands for macOS
# and the BSDs where CI cannot run them (it defines NATJOIN_PORTABLE).
# NATJOIN_PLATFORM_DEFINITIONS holds the definitions, public on natjoin_core so
# that every file is compiled with the same ones; natjoin --version lists them.

option(NATJOIN_PORTABLE "Use plain POSIX calls only, none of the Linux-only paths" OFF)

include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)

set(NATJOIN_PLATFORM_DEFINITIONS)
if(NOT NATJOIN_PORTABLE)
  check_cxx_source_compiles([[
    #include <unistd.h>
    int main() {
      off_t from = 0, to = 0;
      return static_cast<int>(::copy_file_range(0, &from, 1, &to, 1, 0));
    }]] NATJOIN_HAVE_COPY_FILE_RANGE)
  check_cxx_source_compiles([[
    #include <sched.h>
    int main() {
      cpu_set_t* set = CPU_ALLOC(2048);
      const auto size = CPU_ALLOC_SIZE(2048);
      int n = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
      CPU_FREE(set);
      return n + CPU_SETSIZE;
    }]] NATJOIN_HAVE_SCHED_GETAFFINITY)
  check_cxx_symbol_exists(MAP_POPULATE sys/mman.h NATJOIN_HAVE_MAP_POPULATE)
  check_cxx_symbol_exists(MADV_DONTNEED sys/mman.h NATJOIN_HAVE_MADV_DONTNEED)
  check_cxx_symbol_exists(O_TMPFILE fcntl.h NATJOIN_HAVE_O_TMPFILE)
  check_cxx_source_compiles([[
    #include <fcntl.h>
    #include <stdio.h>
    int main() { return ::renameat2(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_EXCHANGE); }]]
    NATJOIN_HAVE_RENAME_EXCHANGE)
  check_cxx_source_compiles([[
    #include <unistd.h>
    int main() { return ::close_range(3, ~0u, 0); }]] NATJOIN_HAVE_CLOSE_RANGE)
  foreach(have COPY_FILE_RANGE SCHED_GETAFFINITY MAP_POPULATE MADV_DONTNEED O_TMPFILE
          RENAME_EXCHANGE CLOSE_RANGE)
    if(NATJOIN_HAVE_${have})
      list(APPEND NATJOIN_PLATFORM_DEFINITIONS NATJOIN_HAVE_${have})
    endif()
  endforeach()
endif()
if(NATJOIN_PORTABLE)
  set(NATJOIN_PLATFORM_DEFINITIONS NATJOIN_PORTABLE)
  message(STATUS "natjoin: portable build, no Linux-only paths")
else()
  message(STATUS "natjoin: system paths: ${NATJOIN_PLATFORM_DEFINITIONS}")
endif()
