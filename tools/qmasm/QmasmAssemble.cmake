# qmasm_assemble(TARGET name SOURCES src... OUTPUT_DIR dir [MODULES mod...])
# Assembles the sources at build time into dir/projectInfo, one dir/<module>.p per module and
# the listing dir/<name>.lst. MODULES names the module files for the build's dependency
# tracking; the target is part of ALL.
function(qmasm_assemble)
  cmake_parse_arguments(QA "" "TARGET;OUTPUT_DIR" "SOURCES;MODULES" ${ARGN})
  if(NOT QA_TARGET OR NOT QA_SOURCES OR NOT QA_OUTPUT_DIR)
    message(FATAL_ERROR "qmasm_assemble needs TARGET, SOURCES and OUTPUT_DIR")
  endif()
  set(sources)
  foreach(s ${QA_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(listing ${QA_OUTPUT_DIR}/${QA_TARGET}.lst)
  set(outputs ${QA_OUTPUT_DIR}/projectInfo ${listing})
  foreach(m ${QA_MODULES})
    list(APPEND outputs ${QA_OUTPUT_DIR}/${m}.p)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QA_OUTPUT_DIR}
    COMMAND $<TARGET_FILE:qmasm> -o ${QA_OUTPUT_DIR} -l ${listing} ${sources}
    DEPENDS qmasm ${sources}
    COMMENT "qmasm ${QA_TARGET}"
    VERBATIM)
  add_custom_target(${QA_TARGET} ALL DEPENDS ${outputs})
endfunction()
