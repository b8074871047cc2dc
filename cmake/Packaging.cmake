# Packages: a .deb of the Linux desktop program, a zip of the Windows program.
#   cpack --config build/CPackConfig.cmake          (in the Linux build)
#   cpack --config build-win/CPackConfig.cmake      (in the Windows build)

set(CPACK_PACKAGE_NAME vmkt)
set(CPACK_PACKAGE_VENDOR "Vemko")
set(CPACK_PACKAGE_CONTACT "Vemko <feedback@vemko.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "small alarm clock on a strip at the top of the screen (Vemko闹钟)")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS vmkt RUNTIME DESTINATION .)
  # The licence goes with every copy; .txt so that Windows opens it.
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "vmkt-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  install(FILES packaging/vmkt.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The manual page and the changelog, compressed as Debian installs them
  # (gzip -9 without a name or time stamp in the header).
  set(_vmkt_doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
  add_custom_command(
    OUTPUT ${_vmkt_doc}/vmkt.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vmkt_doc}
    COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/vmkt.1
            ${_vmkt_doc}/vmkt.1.gz
    DEPENDS packaging/vmkt.1
    VERBATIM)
  add_custom_command(
    OUTPUT ${_vmkt_doc}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vmkt_doc}
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${CPACK_PACKAGE_NAME} "${CPACK_PACKAGE_CONTACT}" ${_vmkt_doc}/changelog.gz
    DEPENDS CHANGELOG.md packaging/debian-changelog.sh
    VERBATIM)
  add_custom_target(vmkt_doc ALL DEPENDS ${_vmkt_doc}/vmkt.1.gz ${_vmkt_doc}/changelog.gz)

  # The copyright file in Debian's machine-readable format, made from LICENSE:
  # its copyright line, and the licence's text as the licence paragraph.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${_license}")
  set(_copyright "${CMAKE_MATCH_1}")
  string(FIND "${_license}" "Permission is hereby granted" _start)
  if(_copyright STREQUAL "" OR _start EQUAL -1)
    message(FATAL_ERROR "LICENSE: no copyright line or no MIT licence text")
  endif()
  string(SUBSTRING "${_license}" ${_start} -1 _terms)
  string(STRIP "${_terms}" _terms)
  string(REGEX REPLACE "\n\n" "\n.\n" _terms "${_terms}")
  string(REPLACE "\n" "\n " _terms "${_terms}")
  file(WRITE ${_vmkt_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${_copyright}
License: MIT
 ${_terms}
")

  install(FILES ${_vmkt_doc}/copyright ${_vmkt_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${_vmkt_doc}/vmkt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The libraries come from dpkg-shlibdeps; Qt loads its X11 platform plugin
  # at run time, which no library dependency names.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # setcap for the postinst, which gives the wake-up helper its capability.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcap2-bin")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(VMKT_DEB_HELPER ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/vmkt/vmkt-wake)
  configure_file(packaging/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk, pulseaudio | pipewire-pulse")
  # The summary is the first line of the description; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "One strip, 333 by 22 pixels, always on top at the top edge of the screen,
and an icon in the notification area. Count down a duration, ring at a
clock time, or ring at a minute of every hour; loop one of three built-in
sounds, power off, suspend or switch the display off when the time comes.")
endif()

include(CPack)
