# Read by cpack before each generator runs (CPACK_PROJECT_CONFIG_FILE): one build's ZIP and installer share
# CPACK_PACKAGE_FILE_NAME, and the installer's name says it is one.
if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
