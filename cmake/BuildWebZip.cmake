# Stages the page's folder and zips it with entry names relative to its root.
# On the way, the backend's client library is bundled from node_modules into
# "plugin/vendor/supabase.js" (one browser ES module), and the plug-in's head
# block "plugin/head.html" goes to the very top of index.html's head.
# Run with: cmake -DWEB_DIR=... -DSTAGE_DIR=... -DOUTPUT=... -DNODE_MODULES=... -P BuildWebZip.cmake
foreach(required WEB_DIR STAGE_DIR OUTPUT NODE_MODULES)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "BuildWebZip.cmake needs ${required}")
    endif()
endforeach()

set(client_package "${NODE_MODULES}/@supabase/supabase-js/package.json")
set(esbuild "${NODE_MODULES}/.bin/esbuild")
if(NOT EXISTS "${client_package}" OR NOT EXISTS "${esbuild}")
    message(FATAL_ERROR "The page needs the packages of package-lock.json, and ${NODE_MODULES} lacks them. "
                        "Run tools/install-deps.sh (or: npm ci) in the source folder, then build again.")
endif()
set(head_file "${WEB_DIR}/plugin/head.html")
if(NOT EXISTS "${head_file}")
    message(FATAL_ERROR "The page's head block ${head_file} is missing")
endif()

file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}")
file(COPY "${WEB_DIR}/" DESTINATION "${STAGE_DIR}" PATTERN ".*" EXCLUDE)

# The library, bundled with everything it imports. esbuild reads the entry from
# standard input and resolves the package from the folder that holds node_modules.
set(vendor_dir "${STAGE_DIR}/plugin/vendor")
file(REMOVE_RECURSE "${vendor_dir}")
file(MAKE_DIRECTORY "${vendor_dir}")
get_filename_component(packages_root "${NODE_MODULES}" DIRECTORY)
set(entry "${STAGE_DIR}.entry.mjs")
file(WRITE "${entry}" "export * from \"@supabase/supabase-js\";\n")
execute_process(COMMAND "${esbuild}" --bundle --format=esm --platform=browser --target=es2020 --minify
                        --legal-comments=eof --log-level=warning "--outfile=${vendor_dir}/supabase.js"
                INPUT_FILE "${entry}"
                WORKING_DIRECTORY "${packages_root}"
                RESULT_VARIABLE bundled)
file(REMOVE "${entry}")
if(NOT bundled EQUAL 0 OR NOT EXISTS "${vendor_dir}/supabase.js")
    message(FATAL_ERROR "Could not bundle the backend client library with esbuild: ${bundled}")
endif()

# The head block goes right after the opening head tag, before anything of the website's.
file(READ "${STAGE_DIR}/index.html" page)
file(READ "${head_file}" head)
string(REGEX MATCH "<[Hh][Ee][Aa][Dd]([ \t\r\n][^>]*)?>" head_tag "${page}")
if(head_tag STREQUAL "")
    message(FATAL_ERROR "index.html has no <head> for the plug-in's head block")
endif()
string(FIND "${page}" "${head_tag}" at)
string(LENGTH "${head_tag}" tag_length)
math(EXPR after "${at} + ${tag_length}")
string(SUBSTRING "${page}" 0 ${after} before_block)
string(SUBSTRING "${page}" ${after} -1 after_block)
file(WRITE "${STAGE_DIR}/index.html" "${before_block}\n${head}${after_block}")

file(GLOB_RECURSE entries RELATIVE "${STAGE_DIR}" "${STAGE_DIR}/*")
list(SORT entries)
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip ${entries}
                WORKING_DIRECTORY "${STAGE_DIR}"
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "Could not zip the page: ${zipped}")
endif()
