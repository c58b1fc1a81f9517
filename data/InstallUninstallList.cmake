# Runs at install time, after every other install rule of the program: writes the uninstall
# list, the installed files relative to the prefix, one a line, into the run folder. The list
# names itself, and never config/ (the user's task list and settings) nor anything the program
# writes later. `scripts/install.sh --uninstall` reads it.
# In: FERNLATCH_RUN_SUBDIR, and the install's own CMAKE_INSTALL_PREFIX,
# CMAKE_INSTALL_MANIFEST_FILES and DESTDIR.

# The manifest names files where they end up, without DESTDIR.
set(root "${CMAKE_INSTALL_PREFIX}/")
set(list_file "${FERNLATCH_RUN_SUBDIR}/installed-files.txt")
set(lines "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES ITEMS "${root}${list_file}")
  string(FIND "${file}" "${root}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "Installed outside the prefix: ${file}")
  endif()
  string(LENGTH "${root}" root_length)
  string(SUBSTRING "${file}" ${root_length} -1 relative)
  string(APPEND lines "${relative}\n")
endforeach()
file(WRITE "$ENV{DESTDIR}${root}${list_file}" "${lines}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}${list_file}")
message(STATUS "Installing: $ENV{DESTDIR}${root}${list_file}")
