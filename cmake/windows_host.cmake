# A Windows build made on Linux: the programs and the DLL share one folder,
# where Windows looks first for a DLL that a program loads, and test
# programs run under Wine in a prefix of this build's own.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/tests/windows/run-under-wine.sh ${PROJECT_BINARY_DIR}/wineprefix)
endif()
