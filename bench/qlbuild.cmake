# QLBUILD: CREATE and REVERSE of 10,000 and 1,000,000 questions against the
# floor (a plain loop of the same system calls per record), and CREATE with a
# pseudo-terminal attached.
add_executable(qlbuild_floor ${CMAKE_CURRENT_LIST_DIR}/qlbuild_floor.cpp)
add_executable(qlbuild_bench ${CMAKE_CURRENT_LIST_DIR}/qlbuild_bench.cpp)
target_link_libraries(qlbuild_bench PRIVATE benchmark::benchmark util)
target_compile_definitions(qlbuild_bench PRIVATE
  QLBUILD_PATH="$<TARGET_FILE:qlbuild>"
  QLBUILD_FLOOR_PATH="$<TARGET_FILE:qlbuild_floor>")
add_dependencies(qlbuild_bench qlbuild qlbuild_floor)
