# QLBUILD: CREATE and REVERSE of 10,000 and 1,000,000 questions against the
# floor (a plain loop of the system calls the tool made per record, from
# bench/floors.cpp), and CREATE with a pseudo-terminal attached.
add_executable(qlbuild_bench ${CMAKE_CURRENT_LIST_DIR}/qlbuild_bench.cpp)
target_link_libraries(qlbuild_bench PRIVATE benchmark::benchmark qlt_child_runs)
target_compile_definitions(qlbuild_bench PRIVATE
  QLBUILD_PATH="$<TARGET_FILE:qlbuild>"
  QLBUILD_FLOOR_PATH="$<TARGET_FILE:qlt_floors>")
add_dependencies(qlbuild_bench qlbuild qlt_floors)
