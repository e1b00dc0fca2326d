# The render2d tests also use the image writers.
target_link_libraries(unit_${name} PRIVATE qm_grp_encode)
