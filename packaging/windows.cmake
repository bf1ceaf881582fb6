# SPDX-License-Identifier: Apache-2.0
# The Windows installation: the programs and the project's DLLs (installed
# by CMakeLists.txt) with what they load beside them, the MinGW runtime,
# Qt's libraries and plugins (cmake/WindowsRuntime.cmake), stripped when
# installed stripped, as the installer's files are.
foreach(file IN LISTS PACKWARDEN_WINDOWS_SHIPPED)
  get_filename_component(folder ${file} DIRECTORY)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${file} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
  # Qt and the runtime come with their debugging symbols; CMake strips only
  # what it built itself.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()

# The installer (cpack in the build folder): packwarden-<version>-win64.exe,
# a 64-bit NSIS installer into Program Files, with Start-menu entries for
# the window and for vx7k on a command line, and an uninstaller. makensis
# makes 32-bit installers unless told otherwise, and wine64 alone does not
# start those: the script's head names the target, since CPack splits the
# arguments it gives makensis at spaces.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_FILE_NAME packwarden-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY packwarden)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY packwarden)
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "packwarden")
set(CPACK_NSIS_DISPLAY_NAME "packwarden ${PACKWARDEN_VERSION_STRING}")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/images/kestrix_icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/images/kestrix_icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\packwarden.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# Start menu: the window, and a command prompt in the programs' folder that
# shows vx7k's help.
set(CPACK_PACKAGE_EXECUTABLES packwarden "packwarden")
# (A shortcut starts in the output folder at its making.)
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "SetOutPath '$INSTDIR\\\\bin'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\vx7k command line.lnk' '$SYSDIR\\\\cmd.exe' '/K vx7k --help' '$INSTDIR\\\\bin\\\\vx7k.exe'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\vx7k command line.lnk'")
include(CPack)
