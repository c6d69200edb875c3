# The shipped gauge modules, one entry each, FOLDER:FILE_STEM, in the order
# they are built, listed, packaged and shown. Everything else (scripts,
# install, tests, benchmarks, install notes) takes the list from here: a new
# module is its own folder plus one entry (scripts/new_gauge.sh adds it).
set(GAUGE_MODULES
  airspeed:Ostrel_Airspeed
  landing_altimeter:Tavoran_Landing
  climb:Velkor_Climb
)

# GAUGE_MODULE_FOLDERS and GAUGE_MODULE_STEMS: the two halves, in list order.
set(GAUGE_MODULE_FOLDERS)
set(GAUGE_MODULE_STEMS)
foreach(entry IN LISTS GAUGE_MODULES)
  if(NOT entry MATCHES "^([a-z0-9_]+):([A-Za-z_][A-Za-z0-9_]*)$")
    message(FATAL_ERROR "cmake/modules.cmake: entry '${entry}' is not FOLDER:FILE_STEM")
  endif()
  list(APPEND GAUGE_MODULE_FOLDERS ${CMAKE_MATCH_1})
  list(APPEND GAUGE_MODULE_STEMS ${CMAKE_MATCH_2})
endforeach()

set(GAUGE_CHECKS_LINE "(A release package lists here the checks it ran. This copy is from a build and claims none.)")

# gauge_write_module_files(DIR): DIR/modules.txt, "FOLDER FILE_STEM" a line,
# which the scripts read; and DIR/INSTALL.txt, docs/INSTALL.txt.in with each
# module's install_notes.txt put in list order at its @MODULE_NOTES@ line.
function(gauge_write_module_files dir)
  set(lines "")
  set(notes "")
  foreach(folder stem IN ZIP_LISTS GAUGE_MODULE_FOLDERS GAUGE_MODULE_STEMS)
    string(APPEND lines "${folder} ${stem}\n")
    set(file ${CMAKE_SOURCE_DIR}/${folder}/install_notes.txt)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${folder}/install_notes.txt is missing: every listed module has its install notes")
    endif()
    file(READ ${file} text)
    if(notes)
      string(APPEND notes "\n")
    endif()
    string(APPEND notes "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  file(READ ${CMAKE_SOURCE_DIR}/docs/INSTALL.txt.in install)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/INSTALL.txt.in)
  string(REPLACE "@MODULE_NOTES@\n" "${notes}" install "${install}")
  # What was checked is known only when a package is made: scripts/package.sh
  # puts it in place of this line, which a copy from a build keeps.
  string(REPLACE "@CHECKS@\n" "${GAUGE_CHECKS_LINE}\n" install "${install}")
  gauge_write_if_changed(${dir}/modules.txt "${lines}")
  gauge_write_if_changed(${dir}/INSTALL.txt "${install}")
endfunction()

# Writes TEXT to FILE only when it differs, so a configure run leaves the
# time of a file it does not change alone.
function(gauge_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()
