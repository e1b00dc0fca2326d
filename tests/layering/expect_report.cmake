# Runs CHECKER on ROOT and fails unless it exits with EXIT_CODE and, when EXPECTED is given,
# prints exactly that file's lines.
execute_process(COMMAND ${CHECKER} ${ROOT} RESULT_VARIABLE code OUTPUT_VARIABLE output)
message("${output}")
if(NOT code STREQUAL "${EXIT_CODE}")
  message(FATAL_ERROR "layer_check exited with ${code}, expected ${EXIT_CODE}")
endif()
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "layer_check's report differs from ${EXPECTED}:\n--- expected\n${expected}--- got\n${output}")
  endif()
endif()
