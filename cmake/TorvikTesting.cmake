# torvik_add_unit_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>])
# One GoogleTest executable, registered with CTest as one test. Cross builds run it through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine), which add_test applies to executable targets by itself.
function(torvik_add_unit_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} torvik::test_main GTest::gmock torvik::warnings)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit;${ARG_LABELS}" TIMEOUT 120)
endfunction()

# The test main: GoogleTest's, plus (on Windows) no error dialog may ever wait for a click.
add_library(torvik_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
add_library(torvik::test_main ALIAS torvik_test_main)
target_link_libraries(torvik_test_main PUBLIC GTest::gtest GTest::gmock)
