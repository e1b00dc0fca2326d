# The generated reference of the built-ins, docs/builtins.md, is read by builtin_reference_test
# and compared whole with what qmdoc writes now.
target_compile_definitions(unit_vm PRIVATE QM_BUILTIN_REFERENCE="${CMAKE_SOURCE_DIR}/docs/builtins.md")
add_test(NAME builtin_reference_current COMMAND qmdoc --check ${CMAKE_SOURCE_DIR}/docs/builtins.md)
set_tests_properties(builtin_reference_current PROPERTIES LABELS unit)
