# The Windows installer and the portable zip of the cross-built program:
#   vmc_windows_packages(TARGET vellmoor-movie-converter LOCALE_DIR <dir> LANGUAGES de fr
#                        [DEPENDS <targets that write the catalogues>])
# takes each catalogue from <dir>/<language>/vellmoor-movie-converter.mo and adds the
# targets windows_installer and windows_zip, which write into the build folder
#   vellmoor-movie-converter-<version>-win64-installer.exe  (needs makensis, package nsis)
#   vellmoor-movie-converter-<version>-win64.zip            (needs zip)
set(VMC_WINDOWS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vmc_windows_packages)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;LOCALE_DIR" "LANGUAGES;DEPENDS")
    set(name vellmoor-movie-converter)
    set(dir ${VMC_WINDOWS_PACKAGING_DIR})
    set(base ${CMAKE_BINARY_DIR}/${name}-${PROJECT_VERSION}-win64)

    # Both take the catalogues in the layout they install: languages/<language>/<name>.mo.
    set(catalogues ${CMAKE_BINARY_DIR}/windows-languages)
    set(staged)
    foreach(language IN LISTS arg_LANGUAGES)
        set(mo ${catalogues}/${language}/${name}.mo)
        add_custom_command(OUTPUT ${mo}
            COMMAND ${CMAKE_COMMAND} -E copy ${arg_LOCALE_DIR}/${language}/${name}.mo ${mo}
            DEPENDS ${arg_LOCALE_DIR}/${language}/${name}.mo ${arg_DEPENDS}
            VERBATIM)
        list(APPEND staged ${mo})
    endforeach()
    set(inputs ${arg_TARGET} ${staged} ${dir}/notice.txt ${dir}/../../LICENSE)

    find_program(VMC_MAKENSIS makensis)
    if(VMC_MAKENSIS)
        add_custom_command(OUTPUT ${base}-installer.exe
            COMMAND ${VMC_MAKENSIS} -V2 -DVMC_EXE=$<TARGET_FILE:${arg_TARGET}> -DVMC_CATALOGUES=${catalogues}
                    -DVMC_VERSION=${PROJECT_VERSION} -DVMC_OUTFILE=${base}-installer.exe
                    ${dir}/vellmoor-movie-converter.nsi
            DEPENDS ${inputs} ${dir}/vellmoor-movie-converter.nsi
            COMMENT "Writing the Windows installer"
            VERBATIM)
        add_custom_target(windows_installer DEPENDS ${base}-installer.exe)
    endif()

    add_custom_command(OUTPUT ${base}.zip
        COMMAND bash ${dir}/portable-zip.sh $<TARGET_FILE:${arg_TARGET}> ${catalogues} ${PROJECT_VERSION}
                ${base}.zip
        DEPENDS ${inputs} ${dir}/portable-zip.sh
        COMMENT "Writing the portable zip"
        VERBATIM)
    add_custom_target(windows_zip DEPENDS ${base}.zip)
endfunction()
