# WebAssembly (wasm32) with Debian's emscripten, which works offline from its
# prebuilt system libraries. The programs (the test suites) run under node.
#
# LORVANTESSIMA_WASM_SIMD128 (default ON) builds with -msimd128, so that the
# full-weight merge is the _WASM128 twin, and with bulk memory, so that
# memcpy is one memory.copy instead of a call out to JavaScript for each
# row (every engine with SIMD128 has both). OFF gives the plain scalar
# build, for engines with neither. Both compute every frame byte with the
# same f64 operations.
set(LORVANTESSIMA_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where emscripten is installed")
option(LORVANTESSIMA_WASM_SIMD128 "Build with WebAssembly's 128-bit SIMD" ON)

# Emscripten's own file calls the target x86 unless told; the library would
# then ask for SSE2, which emscripten emulates.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)

# Debian's emcc runs its JavaScript tools with a node that must find
# Debian's acorn; a node from elsewhere does not look in /usr/share/nodejs.
# The compilers and the linker run under that NODE_PATH whatever the
# caller's environment (configure-time checks through ENV, the build
# through launchers).
set(lorvantessima_node_path /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" MATCHES "^/usr/share/nodejs(:|$)" AND NOT "$ENV{NODE_PATH}" STREQUAL "")
  set(lorvantessima_node_path "${lorvantessima_node_path}:$ENV{NODE_PATH}")
endif()
set(ENV{NODE_PATH} "${lorvantessima_node_path}")
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${lorvantessima_node_path})
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${lorvantessima_node_path})
endforeach()

# Programs run under node. Emscripten 3.1.6's glue fetches its .wasm with
# fetch() wherever fetch exists, which node 18 and later have and which
# cannot read files; without it the glue reads the file from disk.
find_program(LORVANTESSIMA_NODE NAMES node nodejs REQUIRED)
execute_process(COMMAND ${LORVANTESSIMA_NODE} --no-experimental-fetch -e ""
  RESULT_VARIABLE lorvantessima_node_takes_flag OUTPUT_QUIET ERROR_QUIET)
if(lorvantessima_node_takes_flag EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LORVANTESSIMA_NODE} --no-experimental-fetch)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LORVANTESSIMA_NODE})
endif()

include(${LORVANTESSIMA_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

if(LORVANTESSIMA_WASM_SIMD128)
  set(CMAKE_C_FLAGS_INIT "-msimd128 -mbulk-memory")
  set(CMAKE_CXX_FLAGS_INIT "-msimd128 -mbulk-memory")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-mbulk-memory")
endif()
