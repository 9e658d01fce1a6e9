# Draws the artwork a second time into a fresh folder and requires every file to have exactly
# the bytes of the build's own copy: the embedded pictures must not depend on the run.
#   cmake -DGENERATOR=... -DARTWORK_DIR=... -DAGAIN_DIR=... -DFONT_REGULAR=... -DFONT_BOLD=... -P this file
file(REMOVE_RECURSE "${AGAIN_DIR}")
execute_process(COMMAND "${GENERATOR}" "${AGAIN_DIR}" "${FONT_REGULAR}" "${FONT_BOLD}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the artwork generator failed: ${result}")
endif()

# What this run wrote is compared, so files an older generator left in the build folder do not count.
file(GLOB files RELATIVE "${AGAIN_DIR}" "${AGAIN_DIR}/*")
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "the artwork generator wrote nothing into ${AGAIN_DIR}")
endif()

foreach(file IN LISTS files)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${ARTWORK_DIR}/${file}" "${AGAIN_DIR}/${file}" RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${file} differs between two runs of the generator")
    endif()
endforeach()

file(REMOVE_RECURSE "${AGAIN_DIR}")
message(STATUS "${count} artwork files identical in two runs")
