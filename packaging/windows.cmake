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

# The licences and notices of everything the installer ships, in
# licenses\ beside bin\ (windows-licenses.txt says what is where): the
# project's own; Qt's, with the libraries its own build bundles (SQLite
# among them); the MinGW runtime's (GCC's runtime library exception,
# winpthreads); OpenSSL's and libpq's. The PostgreSQL tarball carries the
# upstream texts of its three parts; the rest are the copyright files of
# the Debian packages the build took them from, and the licence texts those
# files name in /usr/share/common-licenses, which a Windows PC lacks.
set(PACKWARDEN_LICENSES_DIR licenses)
set(pq_docs ${QT6_INSTALL_PREFIX}/share/doc)
set(notices
  "${PROJECT_SOURCE_DIR}/LICENSE|packwarden/LICENSE.txt"
  "${PROJECT_SOURCE_DIR}/packaging/windows-licenses.txt|README.txt"
  "/usr/share/doc/libqt6core6/copyright|qt/qt6-base-copyright.txt"
  "/usr/share/doc/libqt6serialport6/copyright|qt/qt6-serialport-copyright.txt"
  "/usr/share/doc/libsqlite3-0/copyright|qt/sqlite3-copyright.txt"
  "${pq_docs}/qt6-base-qsqlpsql/LGPL-3.0-only.txt|qt/LGPL-3.0-only.txt"
  "${pq_docs}/qt6-base-qsqlpsql/GPL-2.0-only.txt|qt/GPL-2.0-only.txt"
  "${pq_docs}/qt6-base-qsqlpsql/GPL-3.0-only.txt|qt/GPL-3.0-only.txt"
  "${pq_docs}/qt6-base-qsqlpsql/debian-copyright|qt/qt6-base-qsqlpsql-copyright.txt"
  "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|mingw-runtime/gcc-runtime-copyright.txt"
  "/usr/share/doc/mingw-w64-x86-64-dev/copyright|mingw-runtime/mingw-w64-winpthreads-copyright.txt"
  "/usr/share/common-licenses/GPL-3|mingw-runtime/GPL-3.txt"
  "${pq_docs}/openssl/LICENSE.txt|openssl/LICENSE.txt"
  "${pq_docs}/openssl/debian-copyright|openssl/debian-copyright.txt"
  "${pq_docs}/libpq/COPYRIGHT|postgresql-libpq/COPYRIGHT.txt"
  "${pq_docs}/libpq/debian-copyright|postgresql-libpq/debian-copyright.txt")
foreach(entry IN LISTS notices)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 destination)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "the installer's notice ${destination} comes from ${source}, which is missing")
  endif()
  get_filename_component(folder ${destination} DIRECTORY)
  get_filename_component(name ${destination} NAME)
  install(FILES ${source} DESTINATION ${PACKWARDEN_LICENSES_DIR}/${folder} RENAME ${name})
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
# Its licence page shows the project's licence; its file properties carry
# the version the programs' --version states (its numbers alone where
# Windows takes only numbers).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !include FileFunc.nsh
  VIProductVersion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0
  VIFileVersion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0
  VIAddVersionKey /LANG=1033 ProductName packwarden
  VIAddVersionKey /LANG=1033 CompanyName Kestrix
  VIAddVersionKey /LANG=1033 FileDescription 'packwarden ${PACKWARDEN_VERSION_STRING} installer'
  VIAddVersionKey /LANG=1033 FileVersion ${PACKWARDEN_VERSION_STRING}
  VIAddVersionKey /LANG=1033 ProductVersion ${PACKWARDEN_VERSION_STRING}
  VIAddVersionKey /LANG=1033 LegalCopyright 'Apache License 2.0'")
# vx7k on PATH: an option of the installer's, off unless chosen ("Install
# Options" page; /ADD_TO_PATH when installed silently, for all users), which
# puts the programs' folder on PATH and which the uninstaller takes off
# again. The uninstaller reads the choice from the registry, where the
# page's answer was already written: a silent choice is written over it.
set(CPACK_NSIS_MODIFY_PATH ON)
# (FileFunc's macros by name: CPack would read a \${...} as its own.)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro GetParametersCall $R0
  ClearErrors
  !insertmacro GetOptionsCall $R0 /ADD_TO_PATH $R1
  IfErrors path_not_asked
    StrCpy $DO_NOT_ADD_TO_PATH 0
    StrCpy $ADD_TO_PATH_ALL_USERS 1
    StrCpy $ADD_TO_PATH_CURRENT_USER 0
    Push DoNotAddToPath
    Push 0
    Call ConditionalAddToRegistry
    Push AddToPathAllUsers
    Push 1
    Call ConditionalAddToRegistry
  path_not_asked:")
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
# scripts/sign-windows: the programs and DLLs signed before they go in.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sign-staged.cmake)
include(CPack)
