# Writes the program's source zip: every file of the source tree that belongs to the program, in one
# folder, to unpack and build anywhere.
#   cmake -DSOURCE_DIR=<tree> -DOUT=<zip> -DFOLDER=<folder name in the zip> -P SourceZip.cmake
# In a git checkout the files are those git tracks, as they are in the tree now (changes not yet
# committed included); elsewhere, as in a tree unpacked from this zip, every file but build folders.
cmake_policy(VERSION 3.25)
foreach(variable SOURCE_DIR OUT FOLDER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "SourceZip.cmake needs -D${variable}=...")
    endif()
endforeach()

find_package(Git QUIET)
set(files)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
    # Names with non-ASCII letters as they are; the tree holds none with a line break.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} -c core.quotepath=off ls-files
        OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
    endif()
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" files "${listed}")
else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
    list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
endif()
list(FILTER files EXCLUDE REGEX "^$")
if(NOT files)
    message(FATAL_ERROR "no files found in ${SOURCE_DIR}")
endif()

get_filename_component(out_dir ${OUT} DIRECTORY)
set(stage ${out_dir}/source-zip-stage)
file(REMOVE_RECURSE ${stage})
foreach(file IN LISTS files)
    # A file deleted but not yet committed is listed by git and is no longer there.
    if(NOT EXISTS ${SOURCE_DIR}/${file} AND NOT IS_SYMLINK ${SOURCE_DIR}/${file})
        continue()
    endif()
    get_filename_component(sub ${file} DIRECTORY)
    file(COPY ${SOURCE_DIR}/${file} DESTINATION ${stage}/${FOLDER}/${sub})
endforeach()
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip ${FOLDER}
    WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
    message(FATAL_ERROR "could not write ${OUT}")
endif()
message(STATUS "Wrote ${OUT}")
