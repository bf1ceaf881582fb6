# SPDX-License-Identifier: Apache-2.0
# Puts what every Windows program here loads beside the programs, as a
# Windows installation ships it, since Windows (and wine) looks for a DLL
# first in the folder of the program that needs it and Qt for its plugins
# in that folder's plugin folders: the MinGW runtime, Qt's libraries, and the
# plugins (the window's platform and style, the icon reader, the history's
# SQLite and PostgreSQL drivers) with the libpq and OpenSSL that the
# PostgreSQL driver loads (scripts/windows-qt puts them into the Qt tree).
# Done at configure time, so that they are there whatever is
# built and run first. The tests' offscreen platform and Qt Test come too.
#
# PACKWARDEN_WINDOWS_SHIPPED lists what an installation needs, as paths
# relative to the programs' folder.
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(PACKWARDEN_WINDOWS_SHIPPED)

foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A compiler that does not know the file prints its bare name back.
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${dll}")
  endif()
  file(COPY_FILE ${dll_path} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll} ONLY_IF_DIFFERENT)
  list(APPEND PACKWARDEN_WINDOWS_SHIPPED ${dll})
endforeach()

set(qt_files)
foreach(module IN ITEMS Core Gui Widgets Sql SerialPort)
  list(APPEND qt_files "${QT6_INSTALL_BINS}/Qt6${module}.dll|Qt6${module}.dll|shipped")
endforeach()
foreach(plugin IN ITEMS platforms/qwindows sqldrivers/qsqlite sqldrivers/qsqlpsql styles/qwindowsvistastyle
                        imageformats/qico)
  list(APPEND qt_files "${QT6_INSTALL_PLUGINS}/${plugin}.dll|${plugin}.dll|shipped")
endforeach()
foreach(dll IN ITEMS libpq libssl-3-x64 libcrypto-3-x64)
  list(APPEND qt_files "${QT6_INSTALL_BINS}/${dll}.dll|${dll}.dll|shipped")
endforeach()
list(APPEND qt_files "${QT6_INSTALL_BINS}/Qt6Test.dll|Qt6Test.dll|tests"
                     "${QT6_INSTALL_PLUGINS}/platforms/qoffscreen.dll|platforms/qoffscreen.dll|tests")
foreach(entry IN LISTS qt_files)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 relative_source)
  list(GET entry 1 destination)
  list(GET entry 2 use)
  set(source ${QT6_INSTALL_PREFIX}/${relative_source})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "Qt for Windows in ${QT6_INSTALL_PREFIX} has no ${relative_source}")
  endif()
  get_filename_component(folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${source} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${destination} ONLY_IF_DIFFERENT)
  if(use STREQUAL shipped)
    list(APPEND PACKWARDEN_WINDOWS_SHIPPED ${destination})
  endif()
endforeach()
