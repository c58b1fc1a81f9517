# Runs at install time: writes the menu entry with the run folder's absolute path.
# In: FERNLATCH_DESKTOP_TEMPLATE, FERNLATCH_DESKTOP_NAME, FERNLATCH_RUN_SUBDIR, and the
# install's own CMAKE_INSTALL_PREFIX and DESTDIR.

set(run_dir "${CMAKE_INSTALL_PREFIX}/${FERNLATCH_RUN_SUBDIR}")
# The Exec value is quoted; inside quotes the entry format reserves these characters, and a
# Path value cannot hold a line break.
if(run_dir MATCHES "[\"`$\\\\\n]")
  message(FATAL_ERROR "The install folder '${run_dir}' holds a character a menu entry cannot name")
endif()
set(FERNLATCH_RUN_DIR "${run_dir}")
set(FERNLATCH_EXEC "\"${run_dir}/fernlatch\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${FERNLATCH_DESKTOP_NAME}")
configure_file("${FERNLATCH_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
# Recorded as install() rules record their files (without DESTDIR), for the install manifest and
# the uninstall list.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES
     "${CMAKE_INSTALL_PREFIX}/share/applications/${FERNLATCH_DESKTOP_NAME}")
