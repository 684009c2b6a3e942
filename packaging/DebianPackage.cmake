# The Debian package: `cmake --build build --target package` writes
# build/vellmoor-movie-converter_<version>_<arch>.deb.
include(GNUInstallDirs)

set(VMC_PACKAGE_MAINTAINER "Vellmoor Movie Converter developers <maintainers@vellmoor.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(VMC_PACKAGE_HOMEPAGE "https://vellmoor.example/movie-converter"
    CACHE STRING "Homepage field of the Debian package")

# The changelog names the version the package carries; a release that forgets it must not build.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^vellmoor-movie-converter \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()

find_program(GZIP gzip REQUIRED)
set(compressed_dir ${CMAKE_BINARY_DIR}/packaging)
# -n leaves out the time stamp, so the same sources give the same package.
function(vmc_compressed_file name destination)
    add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
        COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/${name} > ${compressed_dir}/${name}.gz
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${name}
        COMMENT "Compressing ${name}")
    add_custom_target(vmc_compress_${name} ALL DEPENDS ${compressed_dir}/${name}.gz)
    install(FILES ${compressed_dir}/${name}.gz DESTINATION ${destination})
endfunction()

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vellmoor-movie-converter)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc_dir})
vmc_compressed_file(changelog ${doc_dir})
vmc_compressed_file(vellmoor-movie-converter.1 ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME vellmoor-movie-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts batches of videos with ffmpeg")
set(CPACK_PACKAGE_DESCRIPTION "\
A one-window desktop program that converts a list of .mp4, .mov and .wmv
files, one after another, to H.264, H.265 (HEVC) or ProRes 422 at a chosen
resolution, quality and speed, by running ffmpeg once per file.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VMC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VMC_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library packages come from dpkg-shlibdeps; the encoder, the window's font and Qt's own
# translations (the dialogs' buttons) are run or loaded, never linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, fonts-liberation, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
# The desktop entry and the encoder link are written at install time from the final prefix, so the
# package is staged with DESTDIR and the prefix it will really have.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
