# Run by cpack on the staged files before it builds a package (CPACK_PRE_BUILD_SCRIPTS).
# For the Debian package, the licence becomes /usr/share/doc/natjoin/copyright in
# Debian's machine-readable format, written from LICENSE so that the two agree,
# and LICENSE itself is left out: Debian keeps a package's licence in that one file.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(doc ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_NATJOIN_DOCDIR})
file(STRINGS ${CPACK_NATJOIN_LICENSE} lines)
# LICENSE: a title, "Copyright (c) YEAR HOLDER", then the terms.
set(holder "")
set(terms "")
foreach(line IN LISTS lines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    # A blank line inside the text is a lone full stop in the format.
    if(NOT terms STREQUAL "")
      string(APPEND terms " .\n")
    endif()
  else()
    string(APPEND terms " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "" OR terms STREQUAL "")
  message(FATAL_ERROR "${CPACK_NATJOIN_LICENSE}: no \"Copyright (c) YEAR HOLDER\" line followed by terms")
endif()

file(WRITE ${doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${terms}")
file(CHMOD ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE ${doc}/LICENSE)
