# Writes gauge-host's manual page from its own help texts: help2man makes
# the page's frame (name, synopsis, version) from the overview's usage line
# and `gauge-host --version`; the description is the overview's prose, its
# options a list, and a COMMANDS section gives
# each command's full help (`gauge-host help COMMAND`) as man text: its
# synopsis, what it does, each option with its meaning, then "Prints:" and
# "Example:" paragraphs of their own, the example as an example block whose
# lines fit 80 columns.
#
#   cmake -DHOST=path/to/gauge-host -DOUTPUT=gauge-host.1 -P man_page.cmake
find_program(HELP2MAN help2man REQUIRED)

# Semicolons, which separate CMake's list items, stand in for themselves as
# this until the text is written out.
set(semicolon "<semicolon>")

# Text as roff reads it: backslashes and dashes escaped, no line read as a
# request, semicolons back.
function(roff_text out text)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "…" "\\[u2026]" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A command line as lines of at most 64 characters, each but the last
# ended by " \" (the shell's continuation), the rest indented by four.
function(wrap_command out line)
  string(REPLACE " " ";" words "${line}")
  set(text "")
  set(current "")
  foreach(word IN LISTS words)
    string(LENGTH "${current} ${word}" length)
    if(current STREQUAL "")
      set(current "${word}")
    elseif(length GREATER 64)
      string(APPEND text "${current} \\\n")
      set(current "    ${word}")
    else()
      string(APPEND current " ${word}")
    endif()
  endforeach()
  set(${out} "${text}${current}" PARENT_SCOPE)
endfunction()

# One command's help as a man page subsection.
function(command_section out name help)
  string(REPLACE ";" "${semicolon}" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(roff ".SS ${name}\n")
  set(summary "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Usage: (.*)$")
      roff_text(synopsis "${CMAKE_MATCH_1}")
      string(APPEND roff ".B ${synopsis}\n.PP\n")
      roff_text(summary "${summary}")
      string(APPEND roff "${summary}\n")
    elseif(line MATCHES "^(Positionals|Options):$")
      string(APPEND roff ".PP\n${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
      roff_text(tag "${CMAKE_MATCH_1}")
      roff_text(meaning "${CMAKE_MATCH_2}")
      string(APPEND roff ".TP\n.B ${tag}\n${meaning}\n")
    elseif(line MATCHES "^  ([^ ].*)$")  # an option too long for its column: its meaning on the next line
      roff_text(tag "${CMAKE_MATCH_1}")
      string(APPEND roff ".TP\n.B ${tag}\n")
    elseif(line MATCHES "^   +([^ ].*)$")
      roff_text(meaning "${CMAKE_MATCH_1}")
      string(APPEND roff "${meaning}\n")
    elseif(line MATCHES "^Prints: (.*)$")
      roff_text(prints "${CMAKE_MATCH_1}")
      string(APPEND roff ".PP\nPrints: ${prints}\n")
    elseif(line MATCHES "^Example: (.*)$")
      wrap_command(example "${CMAKE_MATCH_1}")
      roff_text(example "${example}")
      string(APPEND roff ".PP\nExample:\n.PP\n.RS 4\n.EX\n${example}\n.EE\n.RE\n")
    elseif(NOT line STREQUAL "" AND summary STREQUAL "")
      set(summary "${line}")  # the first line, before the usage
    endif()
  endforeach()
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${HOST} --help OUTPUT_VARIABLE overview COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n  gauge-host [a-z]+ " command_lines "${overview}")

# The overview's prose: its paragraphs but the usage and the lists of
# commands and options, which have sections of their own.
string(REPLACE ";" "${semicolon}" overview "${overview}")
string(REGEX REPLACE "\n\n+" ";" paragraphs "${overview}")
set(description "[DESCRIPTION]\n")
set(options "[OPTIONS]\n")
foreach(paragraph IN LISTS paragraphs)
  if(paragraph MATCHES "^Options:\n(.*)$")
    # "  -h, --help   what it does", its meaning going on in lines indented further
    string(REGEX REPLACE "\n      +" " " list "${CMAKE_MATCH_1}")
    string(REPLACE "\n" ";" list "${list}")
    foreach(line IN LISTS list)
      if(line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
        roff_text(tag "${CMAKE_MATCH_1}")
        roff_text(meaning "${CMAKE_MATCH_2}")
        string(APPEND options ".TP\n.B ${tag}\n${meaning}\n")
      endif()
    endforeach()
  elseif(NOT paragraph MATCHES "^(Usage:|Commands:| )" AND NOT paragraph STREQUAL "")
    roff_text(paragraph "${paragraph}")
    string(APPEND description ".PP\n${paragraph}\n")
  endif()
endforeach()

set(commands "[COMMANDS]\n")
foreach(line IN LISTS command_lines)
  string(REGEX REPLACE "\n  gauge-host ([a-z]+) " "\\1" name "${line}")
  execute_process(COMMAND ${HOST} help ${name} OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  command_section(section ${name} "${help}")
  string(APPEND commands "${section}")
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
# help2man sees gauge-host through this stand-in: the usage line alone for
# --help (the rest of the overview is in the sections above, which help2man
# would otherwise put after its own reading of it), the version as it is.
string(REGEX MATCH "Usage: [^\n]*" usage "${overview}")
set(stand_in_dir "${output_dir}/help2man")
file(WRITE "${stand_in_dir}/gauge-host" "#!/bin/sh
if [ \"$1\" = --version ]; then exec '${HOST}' --version; fi
echo '${usage}'
")
file(CHMOD "${stand_in_dir}/gauge-host" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(include "${output_dir}/gauge-host.h2m")
file(WRITE "${include}" "${description}${options}${commands}
[FILES]
.TP
.I PREFIX/share/cockpit\\-gauges/
the three gauge modules, circuit_profile.csv, a recorded circuit for the test stand's Load profile\\[u2026]
(gauge\\-host serve), and circuit.igc, the same circuit as a flight recorder's file
")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${include} --output=${OUTPUT}
  "--name=loads cockpit gauge modules into an emulated x86 CPU, drives and draws them" ${stand_in_dir}/gauge-host
  COMMAND_ERROR_IS_FATAL ANY)
