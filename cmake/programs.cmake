# Reads the list of the suite's programs (programs.txt at the top of the
# tree): QLT_PROGRAMS, their names in order, and for each NAME
# QLT_PROGRAM_FOLDER_NAME and QLT_PROGRAM_SUMMARY_NAME. Included by the build
# and by the Windows zip's script.
function(qlt_read_programs list)
  file(STRINGS ${list} lines REGEX "^[a-z]")
  set(names "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([a-z0-9_]+) +([^ ]+) +(.+)$")
      message(FATAL_ERROR "${list}: not a program's line: ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    set(QLT_PROGRAM_FOLDER_${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
    set(QLT_PROGRAM_SUMMARY_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}" PARENT_SCOPE)
  endforeach()
  set(QLT_PROGRAMS ${names} PARENT_SCOPE)
endfunction()
