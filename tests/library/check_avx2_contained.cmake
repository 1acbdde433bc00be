# The library runs on every processor of its target; only its AVX2 twins,
# which an instance takes where the processor has AVX2, may hold AVX
# instructions. Two ways the rest could get some: a wider -m flag reaching
# other files, or an inline function compiled in the AVX2 file whose copy
# the linker keeps for everyone.
#   AVX2_OBJECT: the object of merge_curtain_row_avx2.cpp, or empty where
#     the build has no AVX2 twins: every symbol it defines for the linker
#     must be a twin (named ..._AVX2).
#   LIBRARY: the linked library. Every AVX instruction (a VEX mnemonic,
#     v..., or a ymm/zmm register) must lie in a function named ..._AVX2;
#     where the build has the twins there must be some. A library without
#     its symbol table (the Windows release DLL) cannot show functions: it
#     is checked only where it may hold no AVX at all.
# Run as: cmake -DLIBRARY=... -DOBJDUMP=... -DNM=... [-DAVX2_OBJECT=...] -P
if(AVX2_OBJECT)
  execute_process(COMMAND "${NM}" "${AVX2_OBJECT}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${AVX2_OBJECT}")
  endif()
  string(REGEX MATCHALL "[^\n]* [TWVRDBCG] [^\n]*" defined "${symbols}")
  set(twins 0)
  foreach(symbol IN LISTS defined)
    if(symbol MATCHES "_AVX2")
      math(EXPR twins "${twins} + 1")
    else()
      message(FATAL_ERROR "${AVX2_OBJECT} defines a symbol that is not an AVX2 twin, "
        "compiled with -mavx2 and open to the linker: ${symbol}")
    endif()
  endforeach()
  if(twins EQUAL 0)
    message(FATAL_ERROR "${AVX2_OBJECT} defines no AVX2 twin")
  endif()
  message(STATUS "${AVX2_OBJECT}: ${twins} symbols, all AVX2 twins")
endif()

set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/avx2_contained.disassembly")
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${LIBRARY}"
                OUTPUT_FILE "${listing_file}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
file(STRINGS "${listing_file}" lines)
file(REMOVE "${listing_file}")
set(function "")
set(labelled_twins 0)
set(inside 0)
set(outside "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    if(function MATCHES "_AVX2")
      math(EXPR labelled_twins "${labelled_twins} + 1")
    endif()
  elseif(line MATCHES "^ *[0-9a-f]+:\t(v[a-z0-9]+[ \t]|[^\n]*%[yz]mm)")
    if(function MATCHES "_AVX2")
      math(EXPR inside "${inside} + 1")
    else()
      string(APPEND outside "\n  <${function}> ${line}")
    endif()
  endif()
endforeach()

if(AVX2_OBJECT AND labelled_twins EQUAL 0)
  message(STATUS "${LIBRARY} has no symbol table to place its AVX instructions; the object was checked")
  return()
endif()
if(outside)
  message(FATAL_ERROR "AVX instructions outside the AVX2 twins in ${LIBRARY}:${outside}")
endif()
if(AVX2_OBJECT AND inside EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} has functions named _AVX2 but no AVX instruction in them")
endif()
message(STATUS "${LIBRARY}: ${inside} AVX instructions, all in the AVX2 twins")
