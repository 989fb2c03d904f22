# qlzero and recmend on large user files against a plain loop doing the same
# system calls per record.
add_executable(userfile_bench ${CMAKE_CURRENT_LIST_DIR}/userfile_bench.cpp)
target_link_libraries(userfile_bench PRIVATE qlt_userfile benchmark::benchmark)
target_compile_definitions(userfile_bench PRIVATE QLZERO_PATH="$<TARGET_FILE:qlzero>"
                                                  RECMEND_PATH="$<TARGET_FILE:recmend>")
add_dependencies(userfile_bench qlzero recmend)
