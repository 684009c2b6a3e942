# The Windows installer, the portable zip and the program's source zip for the cross-built program:
#   vmc_windows_packages(TARGET vellmoor-movie-converter LOCALE_DIR <dir> TOOLKIT_TEXTS_DIR <dir>
#                        ENCODER_DIR <dir> LANGUAGES de fr [DEPENDS <targets that write the catalogues>])
# takes each catalogue from <LOCALE_DIR>/<language>/vellmoor-movie-converter.mo and Qt's from
# <TOOLKIT_TEXTS_DIR>/qtbase_<language>.qm, the encoder from <ENCODER_DIR>/bin/ffmpeg.exe with its
# licences in <ENCODER_DIR>/licenses and Debian's sources in <ENCODER_DIR>/sources (as
# tools/build-ffmpeg-windows.sh leaves them), and adds the targets windows_installer and windows_zip,
# which write into the build folder
#   vellmoor-movie-converter-<version>-win64-installer.exe  (needs makensis, package nsis)
#   vellmoor-movie-converter-<version>-win64.zip            (needs zip)
#   vellmoor-movie-converter-<version>-source.zip           (both targets: the licence offers it beside them)
#   vellmoor-movie-converter-<version>-encoder-source.zip   (both targets: the encoder's sources, likewise)
set(VMC_WINDOWS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VMC_FFMPEG_WINDOWS_DIR "" CACHE PATH
    "The ffmpeg.exe for Windows that ships with the program, as tools/build-ffmpeg-windows.sh prints it")

# The Debian version of a source package the encoder was built from, from the build's versions.txt.
function(vmc_encoder_source_version encoder_dir package out)
    file(STRINGS ${encoder_dir}/sources/versions.txt line REGEX "^${package}=")
    string(REGEX REPLACE "^${package}=" "" version "${line}")
    if(version STREQUAL "")
        message(FATAL_ERROR "${encoder_dir}/sources/versions.txt names no ${package}")
    endif()
    set(${out} ${version} PARENT_SCOPE)
    string(REPLACE "+" "%2B" url "${version}")
    set(${out}_URL ${url} PARENT_SCOPE)
endfunction()

# The licence text shipped with both: where the sources are offered, then the GPL, with Windows line ends.
function(vmc_windows_licence_text out encoder_dir)
    set(VMC_VERSION ${PROJECT_VERSION})
    vmc_encoder_source_version(${encoder_dir} ffmpeg VMC_FFMPEG_DEBIAN_VERSION)
    vmc_encoder_source_version(${encoder_dir} x264 VMC_X264_DEBIAN_VERSION)
    vmc_encoder_source_version(${encoder_dir} x265 VMC_X265_DEBIAN_VERSION)
    set(VMC_HOMEPAGE "https://vellmoor.example/movie-converter")
    # Read from the Qt the program was linked with: a find_package(Qt6) here, in the top directory, would
    # clash with the imported targets of the later directories' own.
    file(STRINGS ${Qt6Core_DIR}/Qt6CoreConfigVersionImpl.cmake version_line REGEX "^set\\(PACKAGE_VERSION \"")
    string(REGEX REPLACE "^set\\(PACKAGE_VERSION \"([^\"]*)\"\\)$" "\\1" VMC_QT_VERSION "${version_line}")
    if(VMC_QT_VERSION STREQUAL "")
        message(FATAL_ERROR "Qt's version is not found under ${Qt6Core_DIR}")
    endif()
    # The Qt for Windows is built from the very source package of the host's Qt (tools/build-qt-windows.sh).
    execute_process(COMMAND dpkg-query -W -f=\${Version} qt6-base-dev
        OUTPUT_VARIABLE VMC_QT_DEBIAN_VERSION RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR VMC_QT_DEBIAN_VERSION STREQUAL "")
        message(FATAL_ERROR "qt6-base-dev is not installed: the licence cannot name the Qt source")
    endif()
    string(REPLACE "+" "%2B" VMC_QT_DEBIAN_VERSION_URL "${VMC_QT_DEBIAN_VERSION}")
    configure_file(${VMC_WINDOWS_PACKAGING_DIR}/notice.txt.in ${CMAKE_BINARY_DIR}/windows-notice.txt @ONLY)
    file(READ ${CMAKE_BINARY_DIR}/windows-notice.txt notice)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE gpl)
    string(REPLACE "\n" "\r\n" text "${notice}${gpl}")
    # Rewritten only when changed, so that configuring again builds no new installer.
    file(WRITE ${out}.new "${text}")
    configure_file(${out}.new ${out} COPYONLY)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${VMC_WINDOWS_PACKAGING_DIR}/notice.txt.in ${PROJECT_SOURCE_DIR}/LICENSE
        ${encoder_dir}/sources/versions.txt)
endfunction()

function(vmc_windows_packages)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;LOCALE_DIR;TOOLKIT_TEXTS_DIR;ENCODER_DIR"
        "LANGUAGES;DEPENDS")
    set(name vellmoor-movie-converter)
    set(dir ${VMC_WINDOWS_PACKAGING_DIR})
    set(base ${CMAKE_BINARY_DIR}/${name}-${PROJECT_VERSION}-win64)
    set(source_zip ${CMAKE_BINARY_DIR}/${name}-${PROJECT_VERSION}-source.zip)
    set(encoder_source_zip ${CMAKE_BINARY_DIR}/${name}-${PROJECT_VERSION}-encoder-source.zip)
    set(encoder ${arg_ENCODER_DIR}/bin/ffmpeg.exe)
    if(NOT EXISTS ${encoder} OR NOT EXISTS ${arg_ENCODER_DIR}/sources/versions.txt)
        message(FATAL_ERROR "No ffmpeg.exe for Windows in '${arg_ENCODER_DIR}': the installer and the zip "
            "ship one. Build it with tools/build-ffmpeg-windows.sh and set VMC_FFMPEG_WINDOWS_DIR to the "
            "folder it prints.")
    endif()
    file(GLOB encoder_licences ${arg_ENCODER_DIR}/licenses/*)
    file(GLOB encoder_sources ${arg_ENCODER_DIR}/sources/*)

    # Both take the catalogues in the layout they install: languages/<language>/<name>.mo and
    # translations/qtbase_<language>.qm.
    set(catalogues ${CMAKE_BINARY_DIR}/windows-languages)
    set(staged)
    foreach(language IN LISTS arg_LANGUAGES)
        set(mo ${catalogues}/${language}/${name}.mo)
        add_custom_command(OUTPUT ${mo}
            COMMAND ${CMAKE_COMMAND} -E copy ${arg_LOCALE_DIR}/${language}/${name}.mo ${mo}
            DEPENDS ${arg_LOCALE_DIR}/${language}/${name}.mo ${arg_DEPENDS}
            VERBATIM)
        list(APPEND staged ${mo} ${arg_TOOLKIT_TEXTS_DIR}/qtbase_${language}.qm)
    endforeach()
    set(licence ${CMAKE_BINARY_DIR}/windows-LICENSE.txt)
    vmc_windows_licence_text(${licence} ${arg_ENCODER_DIR})
    set(inputs ${arg_TARGET} ${arg_DEPENDS} ${staged} ${licence} ${dir}/README.txt ${encoder}
        ${encoder_licences})

    # Always written afresh: which files the source tree holds is not known to the build.
    add_custom_target(windows_source_zip
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${source_zip}
                -DFOLDER=${name}-${PROJECT_VERSION} -P ${dir}/SourceZip.cmake
        COMMENT "Writing the source zip"
        VERBATIM)
    # Debian's source packages of ffmpeg, x264 and x265, as fetched: what the licence offers for ffmpeg.exe.
    add_custom_command(OUTPUT ${encoder_source_zip}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${encoder_source_zip}
        COMMAND ${CMAKE_COMMAND} -E tar cf ${encoder_source_zip} --format=zip sources
        WORKING_DIRECTORY ${arg_ENCODER_DIR}
        DEPENDS ${encoder_sources}
        COMMENT "Writing the encoder's source zip"
        VERBATIM)
    add_custom_target(windows_encoder_source_zip DEPENDS ${encoder_source_zip})
    add_dependencies(windows_source_zip windows_encoder_source_zip)

    find_program(VMC_MAKENSIS makensis)
    if(VMC_MAKENSIS)
        add_custom_command(OUTPUT ${base}-installer.exe
            COMMAND ${VMC_MAKENSIS} -V2 -DVMC_EXE=$<TARGET_FILE:${arg_TARGET}> -DVMC_CATALOGUES=${catalogues}
                    -DVMC_TOOLKIT_TEXTS=${arg_TOOLKIT_TEXTS_DIR} -DVMC_LICENCE=${licence}
                    -DVMC_ENCODER=${encoder} -DVMC_ENCODER_LICENCES=${arg_ENCODER_DIR}/licenses
                    -DVMC_VERSION=${PROJECT_VERSION} -DVMC_OUTFILE=${base}-installer.exe
                    ${dir}/vellmoor-movie-converter.nsi
            DEPENDS ${inputs} ${dir}/vellmoor-movie-converter.nsi
            COMMENT "Writing the Windows installer"
            VERBATIM)
        add_custom_target(windows_installer DEPENDS ${base}-installer.exe)
        add_dependencies(windows_installer windows_source_zip)
    endif()

    add_custom_command(OUTPUT ${base}.zip
        COMMAND bash ${dir}/portable-zip.sh $<TARGET_FILE:${arg_TARGET}> ${catalogues} ${arg_TOOLKIT_TEXTS_DIR}
                ${licence} ${arg_ENCODER_DIR} ${PROJECT_VERSION} ${base}.zip
        DEPENDS ${inputs} ${dir}/portable-zip.sh
        COMMENT "Writing the portable zip"
        VERBATIM)
    add_custom_target(windows_zip DEPENDS ${base}.zip)
    add_dependencies(windows_zip windows_source_zip)
endfunction()
