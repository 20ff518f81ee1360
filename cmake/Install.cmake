# Installing the programs as a desktop application, and the Debian package that does it. Included from the
# top CMakeLists.txt once the program targets exist.
#
#   cmake --install BUILD [--prefix /usr] [--strip]     programs, desktop entry, icons, AppStream data, docs
#   cpack --config BUILD/CPackConfig.cmake              the .deb (scripts/package_deb.sh does the whole build)

set(ZORV_MAINTAINER "ZorvEncoder developers <dev@zorvencoder.invalid>" CACHE STRING
    "Maintainer of the Debian package, as in its changelog")

include(GNUInstallDirs)

install(TARGETS ZorvEncoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zorvencoder-cli)
    install(TARGETS zorvencoder-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(NOT UNIX OR APPLE)
    return()
endif()

set(ZORV_LINUX_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources/linux)
set(ZORV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zorvencoder)

# The MIME types a desktop's "Open with" offers the program for: every audio and video type of the media
# formats the program takes, in the list's order, each once.
set(ZORV_MEDIA_FORMATS ${CMAKE_CURRENT_SOURCE_DIR}/src/core/filelist/mediaformats.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORV_MEDIA_FORMATS})
file(STRINGS ${ZORV_MEDIA_FORMATS} ZORV_FORMAT_LINES REGEX "^[ \t]*ZORV_MEDIA_FORMAT[ \t]*\\(")
set(ZORV_MIME_LIST)
foreach(line IN LISTS ZORV_FORMAT_LINES)
    if(NOT line MATCHES "^[ \t]*ZORV_MEDIA_FORMAT[ \t]*\\([ \t]*\"[^\"]+\"[ \t]*,[ \t]*\"([^\"]*)\"[ \t]*\\)")
        message(FATAL_ERROR "${ZORV_MEDIA_FORMATS}: cannot read the line: ${line}")
    endif()
    # The types are separated by ';', which makes them a CMake list as they stand.
    list(APPEND ZORV_MIME_LIST ${CMAKE_MATCH_1})
endforeach()
list(FILTER ZORV_MIME_LIST INCLUDE REGEX "^(audio|video)/[^/ \t]+$")
list(REMOVE_DUPLICATES ZORV_MIME_LIST)
if(NOT ZORV_MIME_LIST)
    message(FATAL_ERROR "${ZORV_MEDIA_FORMATS}: no audio or video MIME types found")
endif()
list(JOIN ZORV_MIME_LIST ";" ZORV_MIME_TYPES)
string(APPEND ZORV_MIME_TYPES ";")

set(ZORV_PROVIDES "    <binary>ZorvEncoder</binary>")
if(TARGET zorvencoder-cli)
    string(APPEND ZORV_PROVIDES "\n    <binary>zorvencoder-cli</binary>")
endif()
configure_file(${ZORV_LINUX_DIR}/zorvencoder.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${ZORV_APP_ID}.desktop @ONLY)
configure_file(${ZORV_LINUX_DIR}/zorvencoder.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${ZORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ZORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ZORV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/img/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZORV_APP_ID}.svg)
# Rendered from the SVG by scripts/make_icon_pngs.py, which keeps this list of sizes.
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${ZORV_LINUX_DIR}/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ZORV_APP_ID}.png)
endforeach()

# Manual pages and the changelog go in compressed, without a name or time stamp in the gzip header so that the
# package is the same from one build to the next. A program gets its page when resources/linux has one.
find_program(ZORV_GZIP gzip)
if(NOT ZORV_GZIP)
    message(FATAL_ERROR "gzip is needed to install the manual pages and the changelog")
endif()
set(ZORV_GZIPPED)
function(zorv_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${ZORV_GZIP} -9n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
    set(ZORV_GZIPPED ${ZORV_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

set(ZORV_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${ZORV_MAN_DIR})
foreach(program ZorvEncoder zorvencoder-cli)
    if(TARGET ${program} AND EXISTS ${ZORV_LINUX_DIR}/${program}.1.in)
        # The version in the page's header comes from project().
        configure_file(${ZORV_LINUX_DIR}/${program}.1.in ${ZORV_MAN_DIR}/${program}.1 @ONLY)
        zorv_gzip(${ZORV_MAN_DIR}/${program}.1 ${ZORV_MAN_DIR}/${program}.1.gz)
        install(FILES ${ZORV_MAN_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()

zorv_gzip(${ZORV_LINUX_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz ${ZORV_LINUX_DIR}/copyright
        DESTINATION ${ZORV_DOC_DIR})
add_custom_target(zorvinstallfiles ALL DEPENDS ${ZORV_GZIPPED})

# The Debian package. Its version carries a Debian revision, which is what makes the changelog
# changelog.Debian.gz rather than a native package's changelog.gz.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvencoder)
set(CPACK_PACKAGE_VENDOR "ZorvEncoder developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch-convert audio and video files into light MP4s")
set(CPACK_PACKAGE_DESCRIPTION
    "ZorvEncoder is a desktop program with a Persian, right-to-left interface that\n"
    "turns a list of audio and video files, several at once, into light MP4\n"
    "files for web and mobile players: H.264 baseline video, AAC audio, the index\n"
    "at the front and a key frame at least every five seconds. Each output is\n"
    "named after its input and the settings that made it, and gets a log of what\n"
    "ffmpeg reported beside it. The media work is done by ffmpeg and ffprobe.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(CMAKE_STRIP)
    set(CPACK_ZORV_STRIP "${CMAKE_STRIP}")
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/StripSections.cmake)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Started as programs and loaded as plug-ins (the SVG images and icons), so the libraries linked in do not
# show them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, libqt5svg5")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
