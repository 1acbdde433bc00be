# The library as a Windows DLL: lorvantessima.dll, with the version resource
# as its only resource, no runtime DLLs of the compiler, and on 32-bit x86
# stdcall entry points exported under their plain names.

enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lorvantessima.rc.in ${CMAKE_CURRENT_BINARY_DIR}/lorvantessima.rc @ONLY)
target_sources(lorvantessima PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/lorvantessima.rc)

# lorvantessima.dll, not liblorvantessima.dll; its import library
# liblorvantessima.dll.a goes to lib/.
set_target_properties(lorvantessima PROPERTIES
  PREFIX ""
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

# libgcc, libstdc++ and winpthread go inside the DLL: it imports from
# system DLLs only. Release builds drop the symbol table.
target_link_options(lorvantessima PRIVATE -static -Wl,--no-undefined $<$<CONFIG:Release>:-s>)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The compiler names stdcall functions mfilter_open@4 and so on; the DLL
  # exports them as mfilter_open. The linker's own import library would then
  # offer only the plain names, which a client compiled with the header does
  # not ask for, so it is replaced by one made from the decorated list: its
  # symbols are the decorated ones, its imports the plain names.
  set(LORVANTESSIMA_X86_DEF ${CMAKE_CURRENT_LIST_DIR}/lorvantessima-x86.def)
  target_link_options(lorvantessima PRIVATE -Wl,--kill-at)
  if(NOT CMAKE_DLLTOOL)
    find_program(CMAKE_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
  endif()
  add_custom_command(TARGET lorvantessima POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -m i386 -d ${LORVANTESSIMA_X86_DEF}
            -D $<TARGET_FILE_NAME:lorvantessima> -l $<TARGET_LINKER_FILE:lorvantessima>
    COMMENT "Import library with decorated stdcall names"
    VERBATIM)
  set_property(TARGET lorvantessima APPEND PROPERTY LINK_DEPENDS ${LORVANTESSIMA_X86_DEF})
endif()
