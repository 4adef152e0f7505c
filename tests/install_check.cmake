# Installs the build into a fresh prefix and checks that the desktop can find the installer: the
# program, a valid desktop entry and the icon in each hicolor size.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DIDENTIFIER=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(expected "bin/tessarine-installer" "share/applications/${IDENTIFIER}.desktop")
foreach(size 16x16 32x32 48x48 64x64 128x128 256x256)
  list(APPEND expected "share/icons/hicolor/${size}/apps/${IDENTIFIER}.png")
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/${IDENTIFIER}.desktop" entry)
foreach(line "Name=Tessarine Installer" "Exec=tessarine-installer" "Icon=${IDENTIFIER}" "Categories=Game;"
             "Comment=Instala, actualiza y repara el modpack Tessarine de Minecraft")
  string(FIND "${entry}" "${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks the line: ${line}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/${IDENTIFIER}.desktop"
    RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT valid EQUAL 0 OR NOT report STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${report}")
  endif()
else()
  message(STATUS "desktop-file-validate not found (Debian package desktop-file-utils): entry not validated")
endif()
file(REMOVE_RECURSE "${PREFIX}")
