# The native call tests load a small shared library by its name from the folder it is built in.
add_library(qm_native_fixture SHARED ${dir}/native_fixture/native_fixture.c)
# Its exported functions have no header of their own.
target_compile_options(qm_native_fixture PRIVATE -Wno-missing-declarations)
set_target_properties(qm_native_fixture PROPERTIES PREFIX "" OUTPUT_NAME "native_fixture" C_VISIBILITY_PRESET default)
add_dependencies(unit_${name} qm_native_fixture)
target_compile_definitions(unit_${name} PRIVATE QM_NATIVE_FIXTURE_DIR="$<TARGET_FILE_DIR:qm_native_fixture>"
                                                QM_NATIVE_FIXTURE_NAME="$<TARGET_FILE_NAME:qm_native_fixture>")
