# What `cmake --install` and the Debian package (`cpack -G DEB`) put where.
#
# The tool keeps its settings file Vodrik2.INI beside its own executable and
# writes it at every Start, so the executable lives in a program directory of
# its own that the operators can write to:
#
#   /opt/vodrik2/vodrik2          the program (group vodrik2, directory 2775)
#   /opt/vodrik2/zqx-sim          the simulated unit
#   /opt/vodrik2/Vodrik2.INI      made group-writable by the install script
#   /usr/bin/vodrik2, /usr/bin/zqx-sim   relative symlinks into /opt/vodrik2
#   /usr/share/applications/vodrik2.desktop
#   /usr/share/icons/hicolor/{scalable,48x48}/apps/vodrik2.{svg,png}
#   /usr/share/doc/vodrik2/       README.md and its pictures
#   /usr/lib/modules-load.d/vodrik2.conf   loads ppdev (/dev/parport<N>) at boot
#   /lib/udev/rules.d/60-vodrik2-ftdi-latency.rules   FTDI adapters' timer at 1 ms
#
# The tool finds its directory through the resolved path of its executable,
# so starting it through the symlink still reads and writes /opt/vodrik2.
# Paths are relative to CMAKE_INSTALL_PREFIX, which is the root of the tree:
# "/" by default, a scratch directory for `cmake --install build --prefix DIR`.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed tree" FORCE)
endif()

set(VODRIK_INSTALL_PROGRAMDIR "opt/vodrik2" CACHE STRING
    "Program directory (relative to the prefix): the executables and the settings file")
set(VODRIK_INSTALL_BINDIR "usr/bin" CACHE STRING
    "Directory on PATH (relative to the prefix) for the symlinks to the executables")
set(VODRIK_INSTALL_DATADIR "usr/share" CACHE STRING
    "Shared data (relative to the prefix): desktop entry, icons, documentation")
set(VODRIK_INSTALL_LIBDIR "usr/lib" CACHE STRING
    "System library directory (relative to the prefix) for the modules-load.d entry")
set(VODRIK_INSTALL_UDEVRULESDIR "lib/udev/rules.d" CACHE STRING
    "udev rules (relative to the prefix)")
set(VODRIK_OPERATOR_GROUP "vodrik2" CACHE STRING
    "Group whose members may write the program directory")

# The absolute program directory on the target machine, for the desktop
# entry's working directory and the maintainer scripts.
set(VODRIK_PROGRAM_DIR /${VODRIK_INSTALL_PROGRAMDIR})
set(_vodrik_pkg ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(packaging/vodrik2.desktop.in ${_vodrik_pkg}/vodrik2.desktop @ONLY)
configure_file(packaging/deb/postinst.in ${_vodrik_pkg}/deb/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
configure_file(packaging/deb/postrm.in ${_vodrik_pkg}/deb/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

install(TARGETS vodrik2 zqx-sim RUNTIME DESTINATION ${VODRIK_INSTALL_PROGRAMDIR})

# Symlinks made here and installed as they are (file(INSTALL) keeps a link a
# link), relative so that they hold under any prefix and inside the package.
set(_vodrik_links ${_vodrik_pkg}/links)
file(MAKE_DIRECTORY ${_vodrik_links})
foreach(_exe vodrik2 zqx-sim)
  file(RELATIVE_PATH _target /${VODRIK_INSTALL_BINDIR} /${VODRIK_INSTALL_PROGRAMDIR}/${_exe})
  file(CREATE_LINK ${_target} ${_vodrik_links}/${_exe} SYMBOLIC)
  install(FILES ${_vodrik_links}/${_exe} DESTINATION ${VODRIK_INSTALL_BINDIR})
endforeach()

install(FILES ${_vodrik_pkg}/vodrik2.desktop DESTINATION ${VODRIK_INSTALL_DATADIR}/applications)
install(FILES packaging/vodrik2.svg DESTINATION ${VODRIK_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/vodrik2-48.png DESTINATION ${VODRIK_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME vodrik2.png)
install(FILES packaging/udev/60-vodrik2-ftdi-latency.rules DESTINATION ${VODRIK_INSTALL_UDEVRULESDIR})
install(FILES README.md DESTINATION ${VODRIK_INSTALL_DATADIR}/doc/vodrik2)
# The parallel port is reached through ppdev and group lp; nothing here grants
# CAP_SYS_RAWIO, which /dev/port would need (README.md, Permissions).
install(FILES packaging/modules-load.d/vodrik2.conf DESTINATION ${VODRIK_INSTALL_LIBDIR}/modules-load.d)
install(DIRECTORY docs/ DESTINATION ${VODRIK_INSTALL_DATADIR}/doc/vodrik2/docs
        FILES_MATCHING PATTERN "*.png")

# On an install into the machine's own root by root, give the program
# directory to the operators' group as the package's postinst does; anywhere
# else (a scratch prefix, DESTDIR staging, CPack) only say what is left to do.
install(CODE "
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VODRIK_INSTALL_PROGRAMDIR}\")
  string(REGEX REPLACE \"/+\" \"/\" _dir \"\${_dir}\")
  execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND _dir STREQUAL \"${VODRIK_PROGRAM_DIR}\" AND _uid STREQUAL \"0\")
    execute_process(COMMAND sh \"${_vodrik_pkg}/deb/postinst\" configure
                    COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(STATUS \"Program directory \${_dir}: the operators need write access to it \"
                   \"(see README.md, Install)\")
  endif()
")

# Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vodrik2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vodrik2 developers")
set(CPACK_PACKAGE_CONTACT "vodrik2 developers <vodrik2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bench test tool for the ZQX serial interface unit")
set(CPACK_PACKAGE_DESCRIPTION
    "vodrik2 sends test data through the ZQX interface unit's loops on a serial port,\n"
    "checks the echo and counts passes and errors. It selects the loop through a\n"
    "parallel port or a second serial port. zqx-sim plays the unit on pseudo-terminals\n"
    "or on a second PC.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin (xcb), the run history its SQL drivers:
# plugins that no library links, so the shared-library scan cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_vodrik_pkg}/deb/postinst ${_vodrik_pkg}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
