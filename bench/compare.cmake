# The comparison of each job with its floors and with Python, mawk and perl
# (bench/compare.cpp); bench/run builds and runs it.
#   build-bench/bench/qlt_compare
add_executable(qlt_peak ${CMAKE_CURRENT_LIST_DIR}/peak.cpp)
target_link_options(qlt_peak PRIVATE -static)
add_executable(qlt_compare ${CMAKE_CURRENT_LIST_DIR}/compare.cpp)
target_link_libraries(qlt_compare PRIVATE qlt_child_runs)
target_compile_definitions(qlt_compare PRIVATE
  QLBUILD_PATH="$<TARGET_FILE:qlbuild>"
  QLZERO_PATH="$<TARGET_FILE:qlzero>"
  RECMEND_PATH="$<TARGET_FILE:recmend>"
  GATEBAR_PATH="$<TARGET_FILE:gatebar>"
  FLOORS_PATH="$<TARGET_FILE:qlt_floors>"
  PEAK_PATH="$<TARGET_FILE:qlt_peak>"
  PEERS_DIR="${CMAKE_CURRENT_LIST_DIR}/peers")
add_dependencies(qlt_compare qlbuild qlzero recmend gatebar qlt_floors qlt_peak)
