# Fails unless the module's code does its floating-point work in plain
# IEEE operations, each rounded on its own: no fused multiply-add and none
# of relaxed SIMD's operations, whose results an engine may choose (the
# WebAssembly counterpart of library.no_fused_multiply_add). The module
# must also hold the f64 multiplications of the blend, so that an empty or
# foreign disassembly cannot pass.
#   cmake -DMODULE=lorvantessima.wasm -DOBJDUMP=wasm-objdump -P check_plain_f64.cmake
execute_process(COMMAND ${OBJDUMP} -d ${MODULE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${MODULE} failed: ${errors}")
endif()
string(REGEX MATCHALL "[a-z0-9]+x?[0-9]*\\.[a-z_0-9.]*(relaxed|fma|madd|nmadd)[a-z_0-9.]*" fused "${listing}")
if(fused)
  list(REMOVE_DUPLICATES fused)
  message(FATAL_ERROR "${MODULE} has fused or relaxed floating-point operations: ${fused}")
endif()
string(REGEX MATCHALL "f64\\.mul" products "${listing}")
list(LENGTH products count)
if(count EQUAL 0)
  message(FATAL_ERROR "${MODULE}: no f64.mul in the disassembly; is this the library's module?")
endif()
message(STATUS "${MODULE}: ${count} f64.mul, no fused or relaxed operation")
