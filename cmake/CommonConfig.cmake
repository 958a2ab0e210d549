# Build settings shared by every target of ours; third-party code never sees them.
add_library(morvia_build_settings INTERFACE)
target_compile_options(morvia_build_settings INTERFACE -Wall -Wextra -Werror)
target_compile_definitions(morvia_build_settings INTERFACE
    MORVIA_VERSION="${PROJECT_VERSION}"
    MORVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(MORVIA_SANITIZE)
    target_compile_options(morvia_build_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
if(MORVIA_FUZZ)
    target_compile_options(morvia_build_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(morvia_build_settings INTERFACE -fsanitize=address,undefined)
endif()
