# Third-party code comes from Debian's packages. The header-only libraries are staged into the build
# tree one directory each, so a cross compiler sees exactly these headers and never the host's whole
# /usr/include.
set(TORVIK_SYSTEM_INCLUDE_DIR "/usr/include" CACHE PATH "Where Debian's header-only packages live")
set(TORVIK_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "Debian's googletest sources")

set(_staged ${CMAKE_BINARY_DIR}/_deps/include)

function(torvik_stage_headers target subdir)
    if(NOT EXISTS ${TORVIK_SYSTEM_INCLUDE_DIR}/${subdir})
        message(FATAL_ERROR "${TORVIK_SYSTEM_INCLUDE_DIR}/${subdir} is missing: run tools/bootstrap")
    endif()
    file(COPY ${TORVIK_SYSTEM_INCLUDE_DIR}/${subdir} DESTINATION ${_staged}/${target})
    add_library(torvik_dep_${target} INTERFACE)
    add_library(torvik::${target} ALIAS torvik_dep_${target})
    target_include_directories(torvik_dep_${target} SYSTEM INTERFACE ${_staged}/${target})
endfunction()

torvik_stage_headers(json nlohmann)
torvik_stage_headers(cli11 CLI)

if(TORVIK_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TORVIK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
