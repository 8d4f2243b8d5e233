# What `cmake --install` and the Debian package (`cpack -G DEB`) put where.
#
# The tool keeps its settings file Vodrik2.INI beside its own executable and
# writes it at every Start. The executables stay root's: whoever may replace
# them, or drop a Qt plugin into a directory Qt searches (the program's own
# among them), runs code as the next user of the tool. So the program
# directory holds a link to the settings file, which lives in a directory of
# its own that the operators' group may write:
#
#   /usr/lib/vodrik2/vodrik2       the program (root:root 0755; 0750 root:vodrik2
#                                  only where an administrator gives it a capability)
#   /usr/lib/vodrik2/zqx-sim       the simulated unit
#   /usr/lib/vodrik2/Vodrik2.INI   -> /var/lib/vodrik2/Vodrik2.INI
#   /usr/lib/vodrik2/Kestal.INI    -> /var/lib/vodrik2/Kestal.INI (the sibling
#                                  program's file, read only, when it is there)
#   /var/lib/vodrik2/              root:vodrik2 3775 (sticky), Vodrik2.INI and its
#                                  lock file in it 0664, all made by the postinst
#   /usr/bin/vodrik2, /usr/bin/zqx-sim   links to the programs
#   /usr/share/applications/vodrik2.desktop   starts in /var/lib/vodrik2, so
#                                  "Use Last Saved Settings" finds the file there
#   /usr/share/icons/hicolor/{scalable,48x48}/apps/vodrik2.{svg,png}
#   /usr/share/doc/vodrik2/        README.md, its pictures, copyright, changelog,
#                                  examples/ (the optional ModemManager rule)
#   /usr/share/man/man1/{vodrik2,zqx-sim}.1.gz   made from each program's --help
#   /usr/lib/modules-load.d/vodrik2.conf   parport_pc and ppdev at boot
#   /usr/lib/udev/rules.d/60-vodrik2-ftdi-latency.rules   FTDI timer at 1 ms
#
# The tool finds its directory through the resolved path of its executable,
# so starting it through /usr/bin still reads /usr/lib/vodrik2/Vodrik2.INI,
# and the settings store writes through the link into the file it names.
# Paths are relative to CMAKE_INSTALL_PREFIX, which is the root of the tree:
# "/" by default, a scratch directory for `cmake --install build --prefix DIR`.
# The settings link is absolute (it leads from /usr into /var) and so names
# the machine's own /var/lib/vodrik2 under any prefix.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed tree" FORCE)
endif()

set(VODRIK_INSTALL_APPDIR "usr/lib/vodrik2" CACHE STRING
    "Program directory (relative to the prefix): the executables and the link to the settings file")
set(VODRIK_INSTALL_STATEDIR "var/lib/vodrik2" CACHE STRING
    "Directory of the settings file (relative to the prefix), writable by the operators' group")
set(VODRIK_INSTALL_BINDIR "usr/bin" CACHE STRING
    "Directory on PATH (relative to the prefix) for the links to the executables")
set(VODRIK_INSTALL_DATADIR "usr/share" CACHE STRING
    "Shared data (relative to the prefix): desktop entry, icons, documentation")
set(VODRIK_INSTALL_LIBDIR "usr/lib" CACHE STRING
    "System library directory (relative to the prefix) for the modules-load.d entry")
set(VODRIK_INSTALL_UDEVDIR "usr/lib/udev/rules.d" CACHE STRING
    "udev rules (relative to the prefix)")
set(VODRIK_OPERATOR_GROUP "vodrik2" CACHE STRING
    "Group whose members may write the settings file")
# The one place that names the package's maintainer: the package's
# Maintainer field, its changelog and its copyright file take it from here.
set(VODRIK_MAINTAINER "vodrik2 developers <vodrik2@example.org>" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\"")

# Absolute paths on the target machine, for the desktop entry, the settings
# link and the maintainer scripts.
set(VODRIK_PROGRAM_DIR /${VODRIK_INSTALL_APPDIR})
set(VODRIK_SETTINGS_DIR /${VODRIK_INSTALL_STATEDIR})
set(_vodrik_pkg ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(_vodrik_doc ${VODRIK_INSTALL_DATADIR}/doc/vodrik2)
configure_file(packaging/vodrik2.desktop.in ${_vodrik_pkg}/vodrik2.desktop @ONLY)
foreach(_script postinst postrm)
  configure_file(packaging/deb/${_script}.in ${_vodrik_pkg}/deb/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

install(TARGETS vodrik2 zqx-sim RUNTIME DESTINATION ${VODRIK_INSTALL_APPDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Links made here and installed as they are (file(INSTALL) keeps a link a
# link): relative within /usr, absolute from /usr into /var, as Debian wants.
set(_vodrik_links ${_vodrik_pkg}/links)
file(MAKE_DIRECTORY ${_vodrik_links}/bin ${_vodrik_links}/app)
foreach(_exe vodrik2 zqx-sim)
  file(RELATIVE_PATH _target /${VODRIK_INSTALL_BINDIR} ${VODRIK_PROGRAM_DIR}/${_exe})
  file(CREATE_LINK ${_target} ${_vodrik_links}/bin/${_exe} SYMBOLIC)
  install(FILES ${_vodrik_links}/bin/${_exe} DESTINATION ${VODRIK_INSTALL_BINDIR})
endforeach()
foreach(_ini Vodrik2.INI Kestal.INI)
  file(CREATE_LINK ${VODRIK_SETTINGS_DIR}/${_ini} ${_vodrik_links}/app/${_ini} SYMBOLIC)
  install(FILES ${_vodrik_links}/app/${_ini} DESTINATION ${VODRIK_INSTALL_APPDIR})
endforeach()
# Empty in the package; the postinst gives it to the group and makes the file.
install(DIRECTORY DESTINATION ${VODRIK_INSTALL_STATEDIR})

install(FILES ${_vodrik_pkg}/vodrik2.desktop DESTINATION ${VODRIK_INSTALL_DATADIR}/applications)
install(FILES packaging/vodrik2.svg DESTINATION ${VODRIK_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/vodrik2-48.png DESTINATION ${VODRIK_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME vodrik2.png)
install(FILES packaging/udev/60-vodrik2-ftdi-latency.rules DESTINATION ${VODRIK_INSTALL_UDEVDIR})
# Not active unless an administrator copies it to /etc/udev/rules.d: it
# keeps ModemManager off every adapter of the listed makers, modems included.
install(FILES packaging/udev/61-vodrik2-modemmanager.rules DESTINATION ${_vodrik_doc}/examples)
configure_file(packaging/deb/copyright.in ${_vodrik_pkg}/deb/copyright @ONLY)
install(FILES README.md ${_vodrik_pkg}/deb/copyright DESTINATION ${_vodrik_doc})
# Made from each program's --help when it is linked (cmake/ManPage.cmake).
install(FILES ${VODRIK_MAN_DIR}/vodrik2.1.gz ${VODRIK_MAN_DIR}/zqx-sim.1.gz
        DESTINATION ${VODRIK_INSTALL_DATADIR}/man/man1)
# The parallel port is reached through ppdev and group lp; nothing here grants
# CAP_SYS_RAWIO, which /dev/port would need (docs/ports.md, Parallel port).
install(FILES packaging/modules-load.d/vodrik2.conf DESTINATION ${VODRIK_INSTALL_LIBDIR}/modules-load.d)
install(DIRECTORY docs/ DESTINATION ${_vodrik_doc}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md" PATTERN "*.json" PATTERN "*.csv")

# Debian wants a compressed changelog of the version it ships; no time stamp
# in the gzip header, so the same tree gives the same package.
configure_file(packaging/deb/changelog.in ${_vodrik_pkg}/deb/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${_vodrik_pkg}/deb/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${_vodrik_pkg}/deb/changelog.gz DESTINATION ${_vodrik_doc})

# On an install into the machine's own root by root, give the settings
# directory to the operators' group as the package's postinst does; anywhere
# else (a scratch prefix, DESTDIR staging, CPack) only say what is left to do.
install(CODE "
  set(_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  string(REGEX REPLACE \"/+\" \"/\" _root \"\${_root}\")
  execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND _root STREQUAL \"/\" AND _uid STREQUAL \"0\")
    execute_process(COMMAND sh \"${_vodrik_pkg}/deb/postinst\" configure
                    COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(STATUS \"Settings: ${VODRIK_SETTINGS_DIR} needs the operators' group and the file \"
                   \"Vodrik2.INI in it (see docs/install.md; the package's postinst does it)\")
  endif()
")

# Debian package: cpack -G DEB in the build directory. The binaries go in
# stripped; their debug symbols go into vodrik2-dbgsym (a .ddeb beside it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vodrik2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vodrik2 developers")
set(CPACK_PACKAGE_CONTACT "${VODRIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench test tool for the ZQX serial interface unit")
# Lines of at most 80 characters, as Debian's policy wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "vodrik2 sends test data through the loops of the ZQX interface unit on a\n"
    "serial port, checks the echo and counts passes and errors. It selects the\n"
    "loop through a parallel port or a second serial port, and runs with a\n"
    "window or in batch mode for the production line. zqx-sim plays the unit\n"
    "on pseudo-terminals or on a second PC.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Strips the compiler's .comment section along with the symbols.
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/objcopy-strip)
# Plugins that no library links, so the shared-library scan cannot find them:
# the window's platform plugin (xcb) and the run history's SQL drivers; and the
# condensed face (fonts-dejavu-extra) the window's captions are measured for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, adduser, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_vodrik_pkg}/deb/postinst ${_vodrik_pkg}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
