# Link options of the test programs of the WebAssembly build, which run
# under node: the host's files through node's own file system (the fuzz
# seeds, the hash tables), memory that grows as frames of 1920x1080 and
# texts of ten million characters need it, and an exit status that is the
# program's own.
add_link_options(-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
