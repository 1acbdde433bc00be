# cpack --config packaging/CPackWindowsZip.cmake: one zip holding both
# Windows builds (build-windows-x86 and build-windows-x64, built before),
# each as installed: bin/lorvantessima.dll, lib/liblorvantessima.dll.a,
# include/lorvantessima.h, the CMake and pkg-config files and the licence
# (share/doc/lorvantessima/LICENSE).
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include(${source}/build-windows-x64/lorvantessima-version.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_CMAKE_GENERATOR Ninja)
set(CPACK_PACKAGE_NAME lorvantessima)
set(CPACK_PACKAGE_VERSION ${LORVANTESSIMA_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Curtain transition filter for video hosts: Windows DLLs")
set(CPACK_PACKAGE_DESCRIPTION "lorvantessima.dll for 32-bit (x86) and 64-bit (x64) hosts, their import libraries and the header.")
set(CPACK_PACKAGE_FILE_NAME lorvantessima-${LORVANTESSIMA_VERSION}-windows)
set(CPACK_PACKAGE_DIRECTORY ${source}/build-packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${source}/build-windows-x86;lorvantessima;ALL;/x86"
  "${source}/build-windows-x64;lorvantessima;ALL;/x64")
