# The tool tests use the image writers and run qmgrp on the PNG files in data/.
target_link_libraries(unit_${name} PRIVATE qm_grp_encode)
target_compile_definitions(unit_${name} PRIVATE QMGRP_PATH="$<TARGET_FILE:qmgrp>" QMGRP_DATA="${dir}/data")
add_dependencies(unit_${name} qmgrp)
