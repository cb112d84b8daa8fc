# Run by cpack on the staged files before it builds a package (CPACK_PRE_BUILD_SCRIPTS).
# Debian's zsh reads a package's completions from /usr/share/zsh/vendor-completions,
# not from share/zsh/site-functions, which it keeps for /usr/local: the Debian
# package moves _natjoin there.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(zsh ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_NATJOIN_DATADIR}/zsh)
file(MAKE_DIRECTORY ${zsh}/vendor-completions)
file(RENAME ${zsh}/site-functions/_natjoin ${zsh}/vendor-completions/_natjoin)
file(REMOVE_RECURSE ${zsh}/site-functions)
