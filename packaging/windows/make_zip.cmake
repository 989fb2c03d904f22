# Lays out the release zip for Windows in a scratch directory and packs it;
# run by the windows_zip target (CMakeLists.txt beside it) with NAME, OUTPUT,
# SOURCE, PAGES, GROFF, STRIP and PROGRAMS set.
include(${SOURCE}/cmake/programs.cmake)
qlt_read_programs(${SOURCE}/programs.txt)
set(stage ${OUTPUT}/zip-stage/${NAME})
file(REMOVE_RECURSE ${OUTPUT}/zip-stage)
file(MAKE_DIRECTORY ${stage}/doc)

# The programs, without their debugging symbols.
foreach(program IN LISTS PROGRAMS)
  get_filename_component(base ${program} NAME)
  execute_process(COMMAND ${STRIP} -o ${stage}/${base} ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# A text file with DOS line ends.
function(write_dos_text path text)
  string(REGEX REPLACE "\r?\n" "\r\n" dos "${text}")
  file(WRITE ${path} "${dos}")
endfunction()

# The manual pages as plain text: no bold or underlining by overstriking.
foreach(page IN LISTS QLT_PROGRAMS)
  execute_process(
    COMMAND ${GROFF} -t -man -Tascii -P-c -P-b -P-u ${PAGES}/${page}.1
    OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY)
  string(TOUPPER ${page} upper)
  write_dos_text(${stage}/doc/${upper}.TXT "${text}")
endforeach()

# The door batch file, and the sample files as they are, byte for byte.
file(COPY ${SOURCE}/examples/gatebar/QUIZ.BAT DESTINATION ${stage})
file(COPY ${SOURCE}/examples/qlbuild/general.txt ${SOURCE}/examples/qlbuild/computing.txt
     DESTINATION ${stage}/samples/qlbuild)
file(COPY ${SOURCE}/examples/userfile/QUIZLOT.USR DESTINATION ${stage}/samples/userfile)
file(COPY ${SOURCE}/examples/gatebar/board/GATEBAR.CFG ${SOURCE}/examples/gatebar/board/node1
          ${SOURCE}/examples/gatebar/board/node2 ${SOURCE}/examples/gatebar/board/node3
     DESTINATION ${stage}/samples/gatebar/board)
file(MAKE_DIRECTORY ${stage}/samples/gatebar/board/doors/quiz)
file(COPY ${SOURCE}/examples/gatebar/next-caller DESTINATION ${stage}/samples/gatebar)

# Each program's line: its name, padded to 13 columns, and what it does.
set(lines "")
foreach(program IN LISTS QLT_PROGRAMS)
  string(TOUPPER "${program}.EXE" exe)
  string(LENGTH "${exe}" length)
  math(EXPR pad "13 - ${length}")
  string(REPEAT " " ${pad} blanks)
  string(APPEND lines "${exe}${blanks}${QLT_PROGRAM_SUMMARY_${program}}\n")
endforeach()
write_dos_text(${stage}/README.TXT "\
Quizlot and door tools for the BBS sysop, for Windows

${lines}
Console programs for Windows 10 and later, 64-bit; they need no other file.
Their manual pages are in DOC, the door batch file for PCBoard is QUIZ.BAT,
and SAMPLES holds sample question sources, a user file and a sample board
with its node table (GATEBAR.CFG) and drop files (PCBOARD.SYS).
")

file(REMOVE ${OUTPUT}/${NAME}.zip)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}/${NAME}.zip --format=zip ${NAME}
  WORKING_DIRECTORY ${OUTPUT}/zip-stage
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${OUTPUT}/zip-stage)
