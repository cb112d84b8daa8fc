# The compressions natjoin reads (and, for gzip and zstd, writes), each through
# its library where configuring finds it; without one, a file compressed so is
# named in an error rather than read.
#
#   gzip   zlib      (zlib1g-dev)   NATJOIN_HAVE_ZLIB
#   zstd   libzstd   (libzstd-dev)  NATJOIN_HAVE_ZSTD
#   bzip2  libbz2    (libbz2-dev)   NATJOIN_HAVE_BZIP2
#   xz     liblzma   (liblzma-dev)  NATJOIN_HAVE_LZMA
#
# natjoin_compression(TARGET) links TARGET with those found and gives it their
# definitions; configuring says in one line which the build has.

find_package(ZLIB)
find_path(ZSTD_INCLUDE_DIR zstd.h)
find_library(ZSTD_LIBRARY zstd)
find_package(BZip2)
find_package(LibLZMA)

function(natjoin_compression target)
  set(have)
  if(ZLIB_FOUND)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
    target_compile_definitions(${target} PRIVATE NATJOIN_HAVE_ZLIB=1)
    list(APPEND have gzip)
  endif()
  if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
    target_include_directories(${target} PRIVATE ${ZSTD_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${ZSTD_LIBRARY})
    target_compile_definitions(${target} PRIVATE NATJOIN_HAVE_ZSTD=1)
    list(APPEND have zstd)
  endif()
  if(BZIP2_FOUND)
    target_link_libraries(${target} PRIVATE BZip2::BZip2)
    target_compile_definitions(${target} PRIVATE NATJOIN_HAVE_BZIP2=1)
    list(APPEND have bzip2)
  endif()
  if(LIBLZMA_FOUND)
    target_link_libraries(${target} PRIVATE LibLZMA::LibLZMA)
    target_compile_definitions(${target} PRIVATE NATJOIN_HAVE_LZMA=1)
    list(APPEND have xz)
  endif()
  if(NOT have)
    set(have none)
  endif()
  string(REPLACE ";" " " have "${have}")
  message(STATUS "natjoin: compressed tables: ${have}")
endfunction()
