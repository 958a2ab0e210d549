# Build settings shared by every target of ours; third-party code never sees them.
add_library(morvia_build_settings INTERFACE)
target_compile_options(morvia_build_settings INTERFACE -Wall -Wextra -Wcast-qual -Wnon-virtual-dtor -Wshadow -pedantic
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
    $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op>)
# Warnings stop the build only where asked (CI): compilers of other versions
# find new false positives, and users' builds must not fail on them.
if(MORVIA_WERROR)
    target_compile_options(morvia_build_settings INTERFACE -Werror)
    # GCC 12 at -O3 reports overlapping copies inside std::string that cannot
    # happen (GCC bug 105651); keep them visible but not fatal.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(morvia_build_settings INTERFACE -Wno-error=restrict)
    endif()
endif()
# The version everything shows: project()'s numbers and a pre-release tag
# (empty for a release). CMake versions hold numbers only, hence the tag here.
# Debian sorts "~" before anything, so 3.0.0~beta1 comes before 3.0.0; the
# update check orders versions the same way.
set(MORVIA_VERSION_TAG beta1)
if(MORVIA_VERSION_TAG STREQUAL "")
    set(MORVIA_FULL_VERSION ${PROJECT_VERSION})
    set(stage "")
elseif(MORVIA_VERSION_TAG MATCHES "^(alpha|beta|rc)[0-9]+$")
    set(MORVIA_FULL_VERSION ${PROJECT_VERSION}~${MORVIA_VERSION_TAG})
    set(stage_alpha " Alpha")
    set(stage_beta " Beta")
    set(stage_rc " RC")
    set(stage "${stage_${CMAKE_MATCH_1}}")
else()
    message(FATAL_ERROR "MORVIA_VERSION_TAG '${MORVIA_VERSION_TAG}' is not alphaN, betaN or rcN")
endif()
# Window captions, the tray and the introduction page's tab: "Morvia 3.0 Beta".
set(MORVIA_PRODUCT_TITLE "Morvia ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${stage}")
target_compile_definitions(morvia_build_settings INTERFACE MORVIA_VERSION="${MORVIA_FULL_VERSION}"
                                                           MORVIA_PRODUCT_TITLE="${MORVIA_PRODUCT_TITLE}")
if(MORVIA_SANITIZE)
    target_compile_options(morvia_build_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
if(MORVIA_FUZZ)
    target_compile_options(morvia_build_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
