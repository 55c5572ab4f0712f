# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the Debian package that CPack makes of the same
# install (scripts/package). Included at the end of the root CMakeLists.txt.
#
# Three install components:
#   Runtime  the plug-in, veltrim-render, the README and the LV2 bundle: in every install and in
#            the package; every install rule without a component of its own belongs to it
#            (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME in the root CMakeLists.txt);
#   Generic  the licence and the manual page as they are: `cmake --install` only;
#   Debian   what Debian's policy asks for instead (copyright, changelog.gz, the manual page
#            compressed): the package only (EXCLUDE_FROM_ALL keeps it out of a plain install).

# --- cmake --install -----------------------------------------------------------------------
# Each edition installs itself (vst2/, lv2/, vst3/, clap/); here the tool and the documents.
install(TARGETS veltrim-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${VELTRIM_INSTALL_DOCDIR})

set(veltrim_manpage ${PROJECT_SOURCE_DIR}/tools/render/veltrim-render.1)
install(FILES LICENSE DESTINATION ${VELTRIM_INSTALL_DOCDIR} COMPONENT Generic)
install(FILES ${veltrim_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Generic)

# --- What Debian expects in a package ------------------------------------------------------
# Debian wants a name and a mail address here; the builder of a package may give their own.
set(VELTRIM_PACKAGE_MAINTAINER "Quellmar Audio <packages@quellmar-audio.example>" CACHE STRING
  "Maintainer field of the Debian package")
# The copyright file in Debian's machine-readable format, with the licence text of LICENSE.
set(veltrim_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE veltrim_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" veltrim_match "${veltrim_licence}")
set(veltrim_copyright "${CMAKE_MATCH_1}")  # "YEAR Quellmar Audio"
string(FIND "${veltrim_licence}" "Permission is hereby granted" veltrim_start)
string(SUBSTRING "${veltrim_licence}" ${veltrim_start} -1 veltrim_licence_text)
string(STRIP "${veltrim_licence_text}" veltrim_licence_text)
# Each line indented by one space, an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" veltrim_licence_text "${veltrim_licence_text}")
string(REPLACE "\n" "\n " veltrim_licence_text " ${veltrim_licence_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(WRITE ${veltrim_debian}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Veltrim Flanger
Upstream-Contact: ${VELTRIM_PACKAGE_MAINTAINER}

Files: *
Copyright: ${veltrim_copyright}
License: MIT

License: MIT
${veltrim_licence_text}
")

# The changelog and the manual page, compressed as Debian's tools do (gzip -9n: no name, no
# time stamp, so that the same sources give the same package).
find_program(VELTRIM_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${veltrim_debian}/changelog.gz ${veltrim_debian}/veltrim-render.1.gz
  COMMAND ${VELTRIM_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
    > ${veltrim_debian}/changelog.gz
  COMMAND ${VELTRIM_GZIP} -9nc ${veltrim_manpage} > ${veltrim_debian}/veltrim-render.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog ${veltrim_manpage}
  COMMENT "Compressing the changelog and the manual page for the package")
add_custom_target(veltrim_debian_files ALL
  DEPENDS ${veltrim_debian}/changelog.gz ${veltrim_debian}/veltrim-render.1.gz)
install(FILES ${veltrim_debian}/copyright ${veltrim_debian}/changelog.gz
  DESTINATION ${VELTRIM_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${veltrim_debian}/veltrim-render.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Debian EXCLUDE_FROM_ALL)

# The newest changelog entry names the version the package claims.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog veltrim_changelog_head LIMIT_COUNT 1)
if(NOT veltrim_changelog_head MATCHES "^veltrim-flanger \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not start with an entry for ${PROJECT_VERSION}; "
    "add one before making a package")
endif()

# --- The Debian package (cpack -G DEB, through scripts/package) ----------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrim-flanger)
set(CPACK_PACKAGE_VENDOR "Quellmar Audio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "stereo flanger plug-in (VST 2, VST 3, LV2, CLAP) for Linux music software")
set(CPACK_PACKAGE_DESCRIPTION [=[
Veltrim Flanger adds a short, slowly swept delay to the signal: the combed,
jet-plane sweep of a classic flanger, with feedback band-limited to 100 Hz to
8 kHz, a stereo spread that sweeps the right channel against the left, and a
sweep that can lock to the host's tempo. It comes with sixteen programs and a
front panel that opens inside the host's plug-in window.

The same flanger comes in four plug-in formats, each installed where hosts
look for it: VST 2 in /usr/lib/vst (Ardour, Carla, Qtractor, Audacity, REAPER,
Bitwig Studio), VST 3 in /usr/lib/vst3 (Ardour, REAPER, Bitwig Studio, Renoise,
Tracktion Waveform, Carla), LV2 in /usr/lib/lv2 (Ardour, Qtractor, Carla,
Zrythm, Audacity, jalv) and CLAP in /usr/lib/clap (Bitwig Studio, REAPER,
Qtractor, Zrythm). The package also holds veltrim-render, which runs audio
files (WAV, FLAC, AIFF, OGG) through the plug-in from the command line.]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTRIM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # veltrim-flanger_VERSION_ARCH.deb
# The dependencies are what dpkg-shlibdeps finds the binaries linked with, not a list kept here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Folders in the package are 0755 whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
