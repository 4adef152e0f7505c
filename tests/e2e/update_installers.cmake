# The two installers of the self-update journey, built in a tree of their own under OUTPUT:
# tessarine-installer-0.1.0, which trusts a key pair made here (key/), and tessarine-installer-0.2.0,
# the newer release it is offered, signed by the journey with that pair's secret key. The maker's
# key stays the main tree's; this tree only ever has the test pair's public key compiled in.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DREFERENCE=<main tree's tessarine-installer> -P update_installers.cmake
#
# Both are kept while they are newer than the main tree's installer: that one is rebuilt whenever
# the sources change.
foreach(_required SOURCE_DIR OUTPUT REFERENCE)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "update_installers.cmake needs -D${_required}=...")
  endif()
endforeach()

set(_old "${OUTPUT}/tessarine-installer-0.1.0")
set(_new "${OUTPUT}/tessarine-installer-0.2.0")
if(EXISTS "${_old}" AND EXISTS "${_new}" AND NOT "${REFERENCE}" IS_NEWER_THAN "${_old}"
   AND NOT "${REFERENCE}" IS_NEWER_THAN "${_new}")
  message(STATUS "The installers of the self-update journey are up to date")
  return()
endif()

find_program(_minisign minisign REQUIRED)
set(_keys "${OUTPUT}/key")
if(NOT EXISTS "${_keys}/updater.pub" OR NOT EXISTS "${_keys}/updater.key")
  file(REMOVE_RECURSE "${_keys}")
  file(MAKE_DIRECTORY "${_keys}")
  execute_process(COMMAND "${_minisign}" -G -W -p "${_keys}/updater.pub" -s "${_keys}/updater.key"
    RESULT_VARIABLE _made OUTPUT_QUIET ERROR_VARIABLE _error)
  if(NOT _made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the key pair: ${_error}")
  endif()
endif()
# The build setting is the Base64 of the public key file's two lines.
execute_process(COMMAND base64 -w0 "${_keys}/updater.pub" OUTPUT_VARIABLE _public_key RESULT_VARIABLE _encoded)
if(NOT _encoded EQUAL 0 OR _public_key STREQUAL "")
  message(FATAL_ERROR "cannot encode ${_keys}/updater.pub")
endif()

# The newer one first: the tree is left configured as 0.1.0, the program that the journey starts.
set(_tree "${OUTPUT}/tree")
foreach(_version 0.2.0 0.1.0)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${_tree}" -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DBUILD_TESTING=OFF -DTESSARINE_VERSION=${_version} -DTESSARINE_UPDATER_PUBLIC_KEY=${_public_key}
    RESULT_VARIABLE _configured)
  if(NOT _configured EQUAL 0)
    message(FATAL_ERROR "configuring the ${_version} installer failed")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${_tree}" --target tessarine-installer
    RESULT_VARIABLE _built)
  if(NOT _built EQUAL 0)
    message(FATAL_ERROR "building the ${_version} installer failed")
  endif()
  file(COPY_FILE "${_tree}/tessarine-installer" "${OUTPUT}/tessarine-installer-${_version}")
endforeach()
