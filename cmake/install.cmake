# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr/local
#     bin/natjoin
#     share/man/man1/natjoin.1.gz
#     share/doc/natjoin/LICENSE
#     share/doc/natjoin/examples/NAME.in, NAME.out, and the CSV tables with their join
#     share/bash-completion/completions/natjoin, share/zsh/site-functions/_natjoin,
#     share/fish/vendor_completions.d/natjoin.fish
#
#   cpack --config build/CPackConfig.cmake -G DEB -B out
#     out/natjoin_VERSION_ARCH.deb, the same files under /usr, the licence as
#     /usr/share/doc/natjoin/copyright in Debian's machine-readable format, the
#     zsh completion in /usr/share/zsh/vendor-completions, where Debian's zsh looks

include(GNUInstallDirs)

install(TARGETS natjoin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page is installed gzipped, as man reads it and as Debian wants it;
# -n leaves the name and time out of the gzip header so the bytes are reproducible.
find_program(NATJOIN_GZIP gzip)
set(natjoin_man_source ${PROJECT_SOURCE_DIR}/man/natjoin.1)
if(NATJOIN_GZIP)
  set(natjoin_man ${PROJECT_BINARY_DIR}/man/natjoin.1.gz)
  add_custom_command(
    OUTPUT ${natjoin_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${natjoin_man_source} ${PROJECT_BINARY_DIR}/man/natjoin.1
    COMMAND ${NATJOIN_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/natjoin.1
    DEPENDS ${natjoin_man_source}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(natjoin_man ALL DEPENDS ${natjoin_man})
else()
  set(natjoin_man ${natjoin_man_source})
  add_custom_target(natjoin_man)  # nothing to make; the build preset natjoin names it
endif()
install(FILES ${natjoin_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  examples/star.in examples/star.out
  examples/many_to_many.in examples/many_to_many.out
  examples/quoting.in examples/quoting.out
  examples/customers.csv examples/orders.csv examples/products.csv
  examples/customers_orders_products.csv
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The shell completions, where each shell looks under the prefix.
install(FILES completions/natjoin.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME natjoin)
install(FILES completions/_natjoin DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES completions/natjoin.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The Debian package.
set(CPACK_PACKAGE_NAME natjoin)
set(CPACK_PACKAGE_VENDOR "natjoin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "natjoin reads a text file holding a query line and tables, each a header\n"
    "line of typed columns followed by rows of comma-separated cells, and writes\n"
    "the file again followed by the natural join of the tables the query names,\n"
    "taken from left to right.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "natjoin developers <natjoin@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
find_program(NATJOIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NATJOIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

# LICENSE becomes the package's copyright file (cmake/debian_copyright.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake)
# The zsh completion moves to Debian's folder for packages (cmake/debian_completions.cmake).
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_completions.cmake)
set(CPACK_NATJOIN_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_NATJOIN_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NATJOIN_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "/bench/work/"
    "/bench/node_modules/" "/fuzz/corpus-work/" "\\\\.swp$")

include(CPack)
