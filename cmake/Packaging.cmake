# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

foreach(program velmora velmora-gui)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The manual page and the shell completions, written by the installed
# command from its own definitions when it is installed.
if(TARGET velmora)
  set(VELMORA_REFERENCE ${CMAKE_BINARY_DIR}/reference)
  install(CODE "
    file(MAKE_DIRECTORY \"${VELMORA_REFERENCE}\")
    foreach(kind manual-page bash-completion zsh-completion)
      execute_process(COMMAND \"$<TARGET_FILE:velmora>\" --\${kind}
        OUTPUT_FILE \"${VELMORA_REFERENCE}/\${kind}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
  install(FILES ${VELMORA_REFERENCE}/manual-page DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 RENAME velmora.1)
  install(FILES ${VELMORA_REFERENCE}/bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmora)
  install(FILES ${VELMORA_REFERENCE}/zsh-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _velmora)
endif()

# The scheduled sync (`velmora schedule enable`): hourly, at low priority. The
# service names the binary where this install puts it, so the prefix is read
# when installing (a package installs to /usr whatever was configured).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/data/systemd/velmora-sync.service.in\" unit)
  string(REPLACE \"@VELMORA_BINARY@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\" unit \"\${unit}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/systemd/velmora-sync.service\" \"\${unit}\")")
install(FILES ${CMAKE_BINARY_DIR}/systemd/velmora-sync.service ${PROJECT_SOURCE_DIR}/data/systemd/velmora-sync.timer
  DESTINATION lib/systemd/user)

install(FILES ${PROJECT_SOURCE_DIR}/data/app.velmora.Velmora.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/app.velmora.Velmora.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/app.velmora.Velmora.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Local-first archiver for IMAP mailboxes")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmora downloads every folder of an IMAP mailbox into a local archive of .eml files with a\n\
full-text index, and lets you search, analyse, snapshot and prune it offline. It has a desktop\n\
application (velmora-gui) and a command line (velmora).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora maintainers <maintainers@velmora.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Libraries the programs link against are found by dpkg-shlibdeps; what they
# load at run time is declared by hand: the Qt platform plugins, the SVG image
# plugin for the icon, the session bus that reaches the Secret Service, a
# Secret Service provider to keep passwords in, and xdg-open to show folders.
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELMORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, dbus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, xdg-utils")

include(CPack)
