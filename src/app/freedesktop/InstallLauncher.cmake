# Runs at install time, when the final prefix is known: the entry's Exec and Path and the encoder link
# must name where the files really end up, also when a package is staged under DESTDIR.
# Expects VMC_DESKTOP_TEMPLATE, VMC_DESKTOP_NAME, VMC_APPLICATIONS_DIR, VMC_PROGRAM, VMC_WORKING_DIR,
# VMC_ICON_NAME and VMC_FFMPEG; the folders may be relative to the prefix.

# Install scripts run without the project's policies.
cmake_policy(VERSION 3.25)

if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
    message(FATAL_ERROR "The desktop entry needs an absolute install prefix, not ${CMAKE_INSTALL_PREFIX}")
endif()
if(CMAKE_INSTALL_PREFIX MATCHES "[\n\r]")
    message(FATAL_ERROR "An install prefix with a line break cannot go into a desktop entry.")
endif()

function(vmc_final_path out path)
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE result)
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Exec is split into arguments by the launcher: a path with anything unusual goes in quotes, where
# '"', '`', '$' and '\' take a backslash, and then every backslash is doubled once more as the value
# is a string of its own.
function(vmc_exec_value out program)
    if(program MATCHES "^[A-Za-z0-9/._+-]+$")
        set(value "${program}")
    else()
        string(REPLACE "\\" "\\\\" quoted "${program}")
        string(REPLACE "\"" "\\\"" quoted "${quoted}")
        string(REPLACE "`" "\\`" quoted "${quoted}")
        string(REPLACE "$" "\\$" quoted "${quoted}")
        string(REPLACE "\\" "\\\\" value "\"${quoted}\"")
    endif()
    string(REPLACE "%" "%%" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

vmc_final_path(program "${VMC_PROGRAM}")
vmc_final_path(working_dir "${VMC_WORKING_DIR}")
vmc_final_path(applications_dir "${VMC_APPLICATIONS_DIR}")

vmc_exec_value(VMC_DESKTOP_EXEC "${program}")
string(REPLACE "\\" "\\\\" VMC_DESKTOP_PATH "${working_dir}")
set(entry "$ENV{DESTDIR}${applications_dir}/${VMC_DESKTOP_NAME}")
message(STATUS "Installing: ${entry}")
configure_file("${VMC_DESKTOP_TEMPLATE}" "${entry}" @ONLY)

# Within one top-level folder the link is relative, as Debian wants, so that a staged or moved tree keeps
# it working (/usr/libexec/... -> ../../bin/ffmpeg); across top-level folders it stays absolute.
string(REGEX MATCH "^/[^/]*" link_top "${working_dir}")
string(REGEX MATCH "^/[^/]*" encoder_top "${VMC_FFMPEG}")
if(link_top STREQUAL encoder_top)
    file(RELATIVE_PATH target "${working_dir}" "${VMC_FFMPEG}")
else()
    set(target "${VMC_FFMPEG}")
endif()
set(link "$ENV{DESTDIR}${working_dir}/ffmpeg.exe")
message(STATUS "Installing: ${link} -> ${target}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${working_dir}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)

list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}" "${link}")
