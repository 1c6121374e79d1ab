# Stages the page's folder and zips it with entry names relative to its root.
# Run with: cmake -DWEB_DIR=... -DSTAGE_DIR=... -DOUTPUT=... -P BuildWebZip.cmake
foreach(required WEB_DIR STAGE_DIR OUTPUT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "BuildWebZip.cmake needs ${required}")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}")
file(COPY "${WEB_DIR}/" DESTINATION "${STAGE_DIR}")

file(GLOB_RECURSE entries RELATIVE "${STAGE_DIR}" "${STAGE_DIR}/*")
list(SORT entries)
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip ${entries}
                WORKING_DIRECTORY "${STAGE_DIR}"
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "Could not zip the page: ${zipped}")
endif()
