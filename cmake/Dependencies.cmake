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

# cpp-httplib, for the exporter. Debian's binary package builds it as a shared library behind a header of
# declarations, which a Windows build cannot link; tools/bootstrap keeps the single header of the same
# Debian version's source package (its patches applied) here, and both builds compile it in.
set(TORVIK_HTTPLIB_DIR "/usr/local/src/cpp-httplib" CACHE PATH "Where tools/bootstrap keeps cpp-httplib's single header")
if(NOT EXISTS ${TORVIK_HTTPLIB_DIR}/httplib.h)
    message(FATAL_ERROR "${TORVIK_HTTPLIB_DIR}/httplib.h is missing: run tools/bootstrap")
endif()
file(COPY ${TORVIK_HTTPLIB_DIR}/httplib.h DESTINATION ${_staged}/httplib)
add_library(torvik_dep_httplib INTERFACE)
add_library(torvik::httplib ALIAS torvik_dep_httplib)
target_include_directories(torvik_dep_httplib SYSTEM INTERFACE ${_staged}/httplib)
find_package(Threads REQUIRED)
target_link_libraries(torvik_dep_httplib INTERFACE Threads::Threads $<$<PLATFORM_ID:Windows>:ws2_32>)

if(TORVIK_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TORVIK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
