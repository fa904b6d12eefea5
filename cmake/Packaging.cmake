# The Windows package: `cmake --build --preset windows --target package` makes Torvik-<version>-win64.zip
# with the executables, README.md and LICENSE. Each executable is static: nothing else needs to ship.
if(NOT WIN32)
    return()
endif()

set(_torvik_shipped torvik-cli)
if(TARGET Torvik)
    list(PREPEND _torvik_shipped Torvik)
endif()

install(TARGETS ${_torvik_shipped} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Torvik)
set(CPACK_PACKAGE_VENDOR "Torvik developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Torvik-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# A shipped executable may import only DLLs that every Windows has.
if(TORVIK_BUILD_TESTS AND CMAKE_OBJDUMP)
    set(_torvik_shipped_files)
    foreach(target IN LISTS _torvik_shipped)
        list(APPEND _torvik_shipped_files $<TARGET_FILE:${target}>)
    endforeach()
    add_test(NAME windows_executables_import_system_dlls_only
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DFILES=${_torvik_shipped_files}"
                     -P ${CMAKE_CURRENT_LIST_DIR}/CheckSystemImports.cmake)
    set_tests_properties(windows_executables_import_system_dlls_only PROPERTIES LABELS "package")
endif()
