# The Debian package: `cpack -G DEB` in the build folder makes tstvelkowin_<version>_<arch>.deb
# from the install rules (program, device library, virtual VELKOPAD, help, icons, desktop entry).

# The Python module velkopad and its pytest plugin, where Debian's Python finds them (whatever
# the Python version, from 3.11 on: the package depends on it); the dist-info's entry point has
# pytest load the plugin by itself.
set(VELKO_PYTHON_DIR lib/python3/dist-packages)
install(FILES python/velkopad/__init__.py python/velkopad/pytest_plugin.py
        DESTINATION ${VELKO_PYTHON_DIR}/velkopad)
configure_file(python/dist-info/METADATA.in ${CMAKE_BINARY_DIR}/python/METADATA @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/python/METADATA python/dist-info/entry_points.txt
        DESTINATION ${VELKO_PYTHON_DIR}/velkopad-${PROJECT_VERSION}.dist-info)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tstvelkowin)
set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_CONTACT "Varnel <suporte@varnel.example>")
# The maker's page, as the About window and the help show it.
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.varnel.example")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Test tool for the VELKOPAD point-of-sale keyboard")
# The long description in lines of at most 80 characters, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION
  "TstVelkoWin switches the VELKOPAD's functions on and off while a status
board shows each one's state, writes to its two-line display, shows the
characters its keys send and reads magnetic cards, coded and uncoded. It comes
with its own build of the device library and a virtual VELKOPAD, so it works
with no device attached.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# RE2, which runs the waits' regular expressions, is packaged by its soname's number: libre2-9
# in Debian 12, libre2-11 in 13. The package depends on the one it was built against.
set(velko_re2_package "libre2-9 | libre2-11")
foreach(library IN LISTS RE2_LINK_LIBRARIES)
  get_filename_component(real "${library}" REALPATH)
  if(real MATCHES "libre2\\.so\\.([0-9]+)")
    set(velko_re2_package "libre2-${CMAKE_MATCH_1}")
  endif()
endforeach()
# Qt 6's runtime from 6.4 on (Debian 12; Debian 13's libqt6core6t64 provides libqt6core6).
# The platform plugins are loaded at run time, not linked, so no library scan would find them.
# A test checks that every library the packaged programs link comes from the package itself or
# from one of these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6svg6 (>= 6.4), qt6-svg-plugins | libqt6svg6 (<< 6.6), qt6-qpa-plugins, libx11-6, libxcb1, libxtst6, ${velko_re2_package}, python3:any (>= 3.11~)")
# The maker's page opens in the desktop's browser (the help has a window of its own); the
# window fonts are matched by metric-compatible substitutes.
# Liberation 2 is fonts-liberation2 on Debian 12 and fonts-liberation from Debian 13 on.
# Qt's own texts (its dialogs' buttons, the text boxes' menus, the command line's help) come in
# Portuguese from Qt's translations; without them they stay in English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xdg-utils, fonts-liberation (>= 1:2) | fonts-liberation2, qt6-translations-l10n")

include(CPack)
