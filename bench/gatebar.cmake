# gatebar: one LOCK on a free door and on a door in use, against /bin/true.
#   cmake --preset bench && cmake --build build-bench && build-bench/bench/gatebar_bench
add_executable(gatebar_bench ${CMAKE_CURRENT_SOURCE_DIR}/gatebar_bench.cpp)
target_link_libraries(gatebar_bench PRIVATE benchmark::benchmark)
target_compile_definitions(gatebar_bench PRIVATE GATEBAR_PATH="$<TARGET_FILE:gatebar>")
add_dependencies(gatebar_bench gatebar)
