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

# GNU libmicrohttpd, the exporter's HTTP server. The native build links Debian's shared library
# (libmicrohttpd-dev). Windows has no Debian build of it: tools/bootstrap cross-builds the same Debian
# version's source package into a static library, and the Windows build links that (or, with MSVC or MSYS2,
# a libmicrohttpd of the same series under TORVIK_MICROHTTPD_DIR: include/ and lib/).
add_library(torvik_dep_microhttpd INTERFACE)
add_library(torvik::microhttpd ALIAS torvik_dep_microhttpd)
if(WIN32)
    set(TORVIK_MICROHTTPD_DIR "/usr/local/lib/x86_64-w64-mingw32/libmicrohttpd" CACHE PATH
        "Where tools/bootstrap keeps libmicrohttpd built for Windows")
    find_library(TORVIK_MICROHTTPD_LIBRARY NAMES libmicrohttpd.a microhttpd libmicrohttpd
                 PATHS ${TORVIK_MICROHTTPD_DIR}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT TORVIK_MICROHTTPD_LIBRARY OR NOT EXISTS ${TORVIK_MICROHTTPD_DIR}/include/microhttpd.h)
        message(FATAL_ERROR "libmicrohttpd for Windows is missing from ${TORVIK_MICROHTTPD_DIR}: run tools/bootstrap")
    endif()
    target_include_directories(torvik_dep_microhttpd SYSTEM INTERFACE ${TORVIK_MICROHTTPD_DIR}/include)
    target_link_libraries(torvik_dep_microhttpd INTERFACE ${TORVIK_MICROHTTPD_LIBRARY} ws2_32)
else()
    find_path(TORVIK_MICROHTTPD_INCLUDE_DIR microhttpd.h)
    find_library(TORVIK_MICROHTTPD_LIBRARY NAMES microhttpd)
    if(NOT TORVIK_MICROHTTPD_INCLUDE_DIR OR NOT TORVIK_MICROHTTPD_LIBRARY)
        message(FATAL_ERROR "libmicrohttpd is missing: run tools/bootstrap")
    endif()
    target_include_directories(torvik_dep_microhttpd SYSTEM INTERFACE ${TORVIK_MICROHTTPD_INCLUDE_DIR})
    target_link_libraries(torvik_dep_microhttpd INTERFACE ${TORVIK_MICROHTTPD_LIBRARY})
endif()
find_package(Threads REQUIRED)

if(TORVIK_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TORVIK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
