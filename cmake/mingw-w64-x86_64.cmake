# Cross build for 64-bit Windows with Debian's mingw-w64 (used by the `windows` preset).
#
# The posix-threads variant of the compiler: its libstdc++ has std::thread and std::mutex, which
# GoogleTest and the standard library's concurrency headers need. Every executable is linked statically
# (C and C++ runtimes and winpthreads included), so it runs with nothing of ours or of the compiler
# beside it: only system DLLs are imported. The unit tests run under Wine through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVIK_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TORVIK_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TORVIK_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TORVIK_MINGW_TRIPLET}-windres REQUIRED)

# Headers and libraries come from the target's sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# -O2 rather than CMake's -O3 for Release: at -O3 this compiler's inlining of std::string reports false
# -Wrestrict and -Wstringop-* overflows (GCC bug 105329), which warnings-as-errors turns into failures.
# (CMake appends its own -O3 to the _INIT flags, so the cache entries are set here, before it looks.)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the C compiler during Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the C++ compiler during Release builds")

get_filename_component(_torvik_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# Each test run gets a private copy of a template prefix kept in the build tree (prepared on first use).
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_torvik_source_dir}/tools/wine-run;--template;${CMAKE_BINARY_DIR}/wine-template;--debug-on-failure")
