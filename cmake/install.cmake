# cmake --install: gauge-host and verify's native runner into bin/, its
# manual page (made from its help texts) into share/man/man1/, its bash
# completion into share/bash-completion/completions/, the shipped modules
# (cmake/modules.cmake's list, from dist/ as scripts/build.sh leaves them,
# each with the declaration of the variables it reads),
# the test stand's example profile and the example flight into
# share/cockpit-gauges/, and the licence, changelog and install notes into
# share/doc/cockpit-gauges/. The installed gauge-host needs nothing
# of the build tree: it finds its fonts through fontconfig.
include(GNUInstallDirs)
install(TARGETS gauge-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# verify's native runner, beside gauge-host (run under Wine).
install(PROGRAMS ${GAUGE_MODULE_BUILD_DIR}/tools/native_runner/gauge-native-runner.exe
  DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/host/cli/gauge-host.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES tools/completion/gauge-host DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
list(TRANSFORM GAUGE_MODULE_STEMS PREPEND ${GAUGE_DIST_DIR}/ OUTPUT_VARIABLE shipped)
list(TRANSFORM shipped APPEND .variables.json OUTPUT_VARIABLE declarations)
list(TRANSFORM shipped APPEND .gau)
install(FILES ${shipped} ${declarations} docs/serve/circuit_profile.csv docs/flight/circuit.igc
  DESTINATION ${CMAKE_INSTALL_DATADIR}/cockpit-gauges)
# The install notes as scripts/build_modules.sh assembled them into dist/.
install(FILES LICENSE CHANGELOG.md ${GAUGE_DIST_DIR}/INSTALL.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cockpit-gauges)
