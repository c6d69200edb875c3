# Writes gauge-host's manual page from its own help texts: help2man reads
# `gauge-host --help` and `--version`; a COMMANDS section adds each
# command's full help (`gauge-host help COMMAND`) as it prints it.
#
#   cmake -DHOST=path/to/gauge-host -DOUTPUT=gauge-host.1 -P man_page.cmake
find_program(HELP2MAN help2man REQUIRED)

execute_process(COMMAND ${HOST} --help OUTPUT_VARIABLE overview COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n  gauge-host [a-z]+ " command_lines "${overview}")

set(commands "[COMMANDS]\n")
foreach(line IN LISTS command_lines)
  string(REGEX REPLACE "\n  gauge-host ([a-z]+) " "\\1" name "${line}")
  execute_process(COMMAND ${HOST} help ${name} OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  # Verbatim roff: backslashes and dashes escaped, no line read as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND commands ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(include "${output_dir}/gauge-host.h2m")
file(WRITE "${include}" "${commands}
[FILES]
.TP
.I PREFIX/share/cockpit-gauges/
the three gauge modules, circuit_profile.csv, a recorded circuit the bench's player can play,
and circuit.igc, the same circuit as a flight recorder's file
")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${include} --output=${OUTPUT}
  "--name=loads cockpit gauge modules into an emulated x86 CPU, drives and draws them" ${HOST}
  COMMAND_ERROR_IS_FATAL ANY)
