# The packages, made by `cmake --build --preset <preset> --target package` (or `make package`, which makes
# them all) in TORVIK_PACKAGE_DIR, with the version of project() in every name:
#   windows preset: Torvik-<version>-win64-setup.exe (NSIS) and Torvik-<version>-win64.zip
#   native preset:  torvik_<version>_<arch>.deb (torvik-cli and torvik-sim, man pages, bash completion)
# The sources of what ships beside the programs live in packaging/ and docs/man/.
set(TORVIK_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/build/packages CACHE PATH "Where the package target leaves the packages")

set(CPACK_OUTPUT_FILE_PREFIX ${TORVIK_PACKAGE_DIR})
set(CPACK_PACKAGE_VENDOR "Torvik developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds the NAS devices on the local networks and opens them")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# Read by cpack once per generator: gives each package of one build its own file name.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackPerGenerator.cmake)

if(WIN32)
    # The ZIP and the installer: the executables, README.md and LICENSE. Each executable is static:
    # nothing else needs to ship.
    set(_torvik_shipped torvik-cli)
    if(TARGET Torvik)
        list(PREPEND _torvik_shipped Torvik)
    endif()

    install(TARGETS ${_torvik_shipped} RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

    set(CPACK_GENERATOR ZIP NSIS)
    set(CPACK_PACKAGE_NAME Torvik)
    set(CPACK_PACKAGE_FILE_NAME Torvik-${PROJECT_VERSION}-win64)

    # The installer: per machine into Program Files\Torvik, one uninstall entry whatever the version (an
    # upgrade replaces the installed version), a Start menu shortcut named Torvik. CPack takes the
    # installer's script from packaging/windows/NSIS.template.in (on CMAKE_MODULE_PATH) instead of its own.
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY Torvik)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Torvik)
    set(CPACK_NSIS_PACKAGE_NAME Torvik)
    set(CPACK_NSIS_DISPLAY_NAME Torvik)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_NSIS_INSTALLED_ICON_NAME Torvik.exe)
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    # The icon the program's resources carry, drawn by the resource build.
    set(CPACK_NSIS_MUI_ICON ${PROJECT_BINARY_DIR}/res/images/torvik.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_BINARY_DIR}/res/images/torvik.ico)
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
    return()
endif()

# The Debian package: the command line and the simulator, their man pages, the command line's bash
# completion, and /usr/share/doc/torvik (copyright, changelog, README, the simulator's scenario format and
# example scenarios).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The man pages and the changelog carry the version, and the date of the build (SOURCE_DATE_EPOCH when
# set, for a reproducible package); Debian ships them compressed, without gzip's own time stamp.
string(TIMESTAMP TORVIK_BUILD_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TORVIK_BUILD_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(TORVIK_PACKAGE_MAINTAINER "Torvik developers <torvik@example.org>" CACHE STRING
    "The Debian package's Maintainer field and changelog signature")
set(_torvik_doc_build_dir ${PROJECT_BINARY_DIR}/packaging)
set(_torvik_compressed_docs)
foreach(document IN ITEMS docs/man/torvik-cli.1 docs/man/torvik-sim.1 packaging/debian/changelog)
    get_filename_component(name ${document} NAME)
    configure_file(${PROJECT_SOURCE_DIR}/${document}.in ${_torvik_doc_build_dir}/source/${name} @ONLY)
    add_custom_command(
        OUTPUT ${_torvik_doc_build_dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${_torvik_doc_build_dir}/source/${name} ${_torvik_doc_build_dir}/${name}
        COMMAND gzip -9nf ${_torvik_doc_build_dir}/${name}
        DEPENDS ${_torvik_doc_build_dir}/source/${name}
        VERBATIM)
    list(APPEND _torvik_compressed_docs ${_torvik_doc_build_dir}/${name}.gz)
endforeach()
add_custom_target(torvik_package_docs ALL DEPENDS ${_torvik_compressed_docs})

install(TARGETS torvik-cli torvik-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_torvik_doc_build_dir}/torvik-cli.1.gz ${_torvik_doc_build_dir}/torvik-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/torvik-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${_torvik_doc_build_dir}/changelog.gz
              ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/sim/SCENARIOS.md
              ${PROJECT_SOURCE_DIR}/docs/json.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvik)
install(FILES ${PROJECT_SOURCE_DIR}/sim/scenarios/demo-home.json ${PROJECT_SOURCE_DIR}/sim/scenarios/demo-lab.json
              ${PROJECT_SOURCE_DIR}/sim/scenarios/demo-office.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvik/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvik)
# The name Debian gives it, known here so the tests can find it: torvik_<version>_<architecture>.deb.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _torvik_deb_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _torvik_dpkg_result ERROR_QUIET)
if(_torvik_dpkg_result EQUAL 0)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_torvik_deb_architecture})
    set(CPACK_DEBIAN_FILE_NAME torvik_${PROJECT_VERSION}_${_torvik_deb_architecture}.deb)
    set(TORVIK_DEB_FILE ${TORVIK_PACKAGE_DIR}/${CPACK_DEBIAN_FILE_NAME})
else()
    message(STATUS "No dpkg: the package target cannot make the Debian package here")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TORVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binaries link (dpkg-shlibdeps); `open` hands URLs to xdg-open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description; CPack puts the summary before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "torvik-cli finds NAS devices on the local IPv4 networks with their UDP
broadcast protocol (port 1640), lists them, shows a device's details and
disk/share table (also as JSON), and opens its web pages or its shares on
the desktop.
.
torvik-sim answers the same protocol as the devices of a JSON scenario,
for tests and demonstrations in isolated network namespaces.")
include(CPack)
