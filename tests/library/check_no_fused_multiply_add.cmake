# No instruction of the library fuses a multiply with an add: the frames
# depend on each double product being rounded before the sum. GCC fuses by
# default wherever the target has the instruction (aarch64 always does),
# so this proves that -ffp-contract=off reached every object.
# Run as: cmake -DLIBRARY=... -DOBJDUMP=... -P
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${LIBRARY}"
                OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
# A disassembler that did not know the machine would list nothing.
string(REGEX MATCHALL "\n *[0-9a-f]+:\t" instructions "${code}")
list(LENGTH instructions count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} instructions disassembled from ${LIBRARY}")
endif()
# aarch64 fmadd, fmsub, fnmadd, fnmsub, fmla, fmls; x86 FMA3 and FMA4 forms.
string(REGEX MATCHALL "\n[^\n]*\t(v?fn?m(add|sub)|fml[as])[a-z0-9.]*[ \t][^\n]*" fused "${code}")
if(fused)
  list(LENGTH fused found)
  string(REPLACE ";" "" listing "${fused}")
  message(FATAL_ERROR "${found} fused multiply-add instructions in ${LIBRARY}:${listing}")
endif()
message(STATUS "no fused multiply-add among ${count} instructions")
