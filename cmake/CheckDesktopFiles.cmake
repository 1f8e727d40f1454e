cmake_minimum_required(VERSION 3.25)
# Installs the build into a scratch DESTDIR, checks that the binary, the .desktop entry, the icon
# in every size and the AppStream file are where desktops look, and runs desktop-file-validate
# and appstreamcli validate (Debian: desktop-file-utils, appstream; scripts/setup installs them)
# on the installed files.
#   cmake -DBUILD_DIR=<build> -DAPP_ID=<id> -P CheckDesktopFiles.cmake
foreach(tool desktop-file-validate appstreamcli)
    find_program(${tool}_path ${tool})
    if(NOT ${tool}_path)
        message(FATAL_ERROR "${tool} is missing; scripts/setup installs it")
    endif()
endforeach()

set(stage "${BUILD_DIR}/desktop-files-check")
file(REMOVE_RECURSE "${stage}")
set(prefix "/usr/local")
set(ENV{DESTDIR} "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(root "${stage}${prefix}")
set(expected
    "bin/tunemark"
    "share/applications/${APP_ID}.desktop"
    "share/metainfo/${APP_ID}.metainfo.xml")
foreach(side 16 32 64 128)
    list(APPEND expected "share/icons/hicolor/${side}x${side}/apps/${APP_ID}.png")
endforeach()
foreach(file IN LISTS expected)
    if(NOT EXISTS "${root}/${file}")
        message(FATAL_ERROR "not installed: ${prefix}/${file}")
    endif()
endforeach()
# PNG files start with their signature; an empty or failed render would not.
foreach(side 16 32 64 128)
    file(READ "${root}/share/icons/hicolor/${side}x${side}/apps/${APP_ID}.png" head LIMIT 8 HEX)
    if(NOT head STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "the ${side} pixel icon is not a PNG file")
    endif()
endforeach()

execute_process(COMMAND ${desktop-file-validate_path}
    "${root}/share/applications/${APP_ID}.desktop"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# desktop-file-validate answers 0 even for some complaints; any output is a complaint.
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${output}")
endif()
execute_process(COMMAND ${appstreamcli_path} validate --no-net
    "${root}/share/metainfo/${APP_ID}.metainfo.xml"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate:\n${output}")
endif()
file(REMOVE_RECURSE "${stage}")
message(STATUS "Desktop files installed and valid")
