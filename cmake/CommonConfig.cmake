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
target_compile_definitions(morvia_build_settings INTERFACE MORVIA_VERSION="${PROJECT_VERSION}")
if(MORVIA_SANITIZE)
    target_compile_options(morvia_build_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
if(MORVIA_FUZZ)
    target_compile_options(morvia_build_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
