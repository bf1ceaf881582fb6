# SPDX-License-Identifier: Apache-2.0
# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the installation is staged
# and before the installer is made from it: where scripts/sign-windows asked
# for it (PACKWARDEN_SIGN, the osslsigncode arguments that name the
# certificate and key), signs every program and DLL of the staged tree in
# place. Here and not in the build folder, since installing strips them,
# which would break a signature made before.
if(NOT DEFINED ENV{PACKWARDEN_SIGN})
  return()
endif()
separate_arguments(signing UNIX_COMMAND "$ENV{PACKWARDEN_SIGN}")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_DIRECTORY}/*.dll")
foreach(file IN LISTS files)
  execute_process(COMMAND osslsigncode sign ${signing} -h sha256 -n packwarden -in ${file} -out ${file}.signed
    OUTPUT_QUIET RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "osslsigncode could not sign ${file}: ${error}")
  endif()
  file(RENAME ${file}.signed ${file})
endforeach()
list(LENGTH files count)
message(STATUS "signed ${count} programs and DLLs")
