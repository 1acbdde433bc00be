# `cmake --install` copies its rules' files in order and stops at the first
# one missing, which leaves half a tree behind (a library without its CMake
# package or pkg-config file, say) when a build made only some targets
# (cmake --build --target ..., a workflow that builds one program). The
# first install rule therefore checks that every target some rule installs
# is built, and fails before anything is copied when one is not.
#
# lorvantessima_installed(TARGET...) goes beside each install(TARGETS);
# lorvantessima_write_install_check() at the end of the top-level list
# writes the check that the first rule runs.

install(CODE "include(\"${PROJECT_BINARY_DIR}/install-check-\${CMAKE_INSTALL_CONFIG_NAME}.cmake\" OPTIONAL RESULT_VARIABLE lorvantessima_install_check)
if(NOT lorvantessima_install_check)
  message(FATAL_ERROR \"${PROJECT_BINARY_DIR} was configured, but not for the configuration '\${CMAKE_INSTALL_CONFIG_NAME}': nothing installed\")
endif()")

function(lorvantessima_installed)
  set_property(GLOBAL APPEND PROPERTY LORVANTESSIMA_INSTALLED_TARGETS ${ARGN})
endfunction()

function(lorvantessima_write_install_check)
  get_property(targets GLOBAL PROPERTY LORVANTESSIMA_INSTALLED_TARGETS)
  set(check "set(missing)\n")
  foreach(target IN LISTS targets)
    string(APPEND check "if(NOT EXISTS \"$<TARGET_FILE:${target}>\")\n"
      "  list(APPEND missing \"  ${target}: $<TARGET_FILE:${target}>\")\n"
      "endif()\n")
  endforeach()
  string(APPEND check "if(missing)
  list(JOIN missing \"\\n\" missing)
  message(FATAL_ERROR \"nothing installed: ${PROJECT_BINARY_DIR} lacks what its install rules copy:\\n\${missing}\\n\"
    \"Build the whole tree first (cmake --build ${PROJECT_BINARY_DIR}), or configure it without those hosts (LORVANTESSIMA_TOOL, LORVANTESSIMA_FREI0R, LORVANTESSIMA_OBS, LORVANTESSIMA_MLT=OFF).\")
endif()
")
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/install-check-$<CONFIG>.cmake" CONTENT "${check}")
endfunction()
