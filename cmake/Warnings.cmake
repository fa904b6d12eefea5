# Every target of ours links torvik::warnings; third-party code does not.
add_library(torvik_warnings INTERFACE)
add_library(torvik::warnings ALIAS torvik_warnings)
if(MSVC)
    target_compile_options(torvik_warnings INTERFACE /W4 /permissive-)
    if(TORVIK_WARNINGS_AS_ERRORS)
        target_compile_options(torvik_warnings INTERFACE /WX)
    endif()
else()
    target_compile_options(torvik_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wimplicit-fallthrough -Wformat=2)
    if(TORVIK_WARNINGS_AS_ERRORS)
        target_compile_options(torvik_warnings INTERFACE -Werror)
    endif()
endif()
