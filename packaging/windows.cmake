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
