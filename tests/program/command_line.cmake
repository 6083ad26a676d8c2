# "--help" and "--version" answer without a display (none is set, and no Qt platform either);
# unknown options and arguments are refused. None of them writes a start-up failure log or a
# log, nor creates the configuration folder. The program is linked into a folder of its own so
# that a log beside it would be seen.
#
#   cmake -DPROGRAM=<zerivo> -DVERSION=<x.y.z> -DWORK_DIR=<scratch folder> -P command_line.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/prog ${WORK_DIR}/home ${WORK_DIR}/cwd)
file(CREATE_LINK ${PROGRAM} ${WORK_DIR}/prog/zerivo COPY_ON_ERROR)

set(failures "")
# run(<expected exit: 0 or "error"> <stdout regex> <stderr regex> <args...>)
function(run expect out_re err_re)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            --unset=QT_QPA_PLATFORM HOME=${WORK_DIR}/home
            XDG_CONFIG_HOME=${WORK_DIR}/home/.config XDG_DATA_HOME=${WORK_DIR}/home/.local/share
            ${WORK_DIR}/prog/zerivo ${ARGN}
    WORKING_DIRECTORY ${WORK_DIR}/cwd
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 30)
  set(problem "")
  if(expect STREQUAL "error")
    if(NOT rc MATCHES "^[1-9][0-9]*$")
      string(APPEND problem " exit ${rc}, wanted a failure;")
    endif()
  elseif(NOT rc STREQUAL expect)
    string(APPEND problem " exit ${rc}, wanted ${expect};")
  endif()
  if(NOT out MATCHES "${out_re}")
    string(APPEND problem " stdout does not match '${out_re}';")
  endif()
  if(NOT err MATCHES "${err_re}")
    string(APPEND problem " stderr does not match '${err_re}';")
  endif()
  if(problem)
    string(JOIN " " args ${ARGN})
    set(failures "${failures}zerivo ${args}:${problem}\n  stdout: ${out}\n  stderr: ${err}\n"
        PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "." "\\." version_re "${VERSION}")
run(0 "^Zerivo OCR ${version_re}\n$" "^$" --version)
run(0 "^Zerivo OCR ${version_re}\n$" "^$" -v)
# Qt's own window-system options pass through.
run(0 "^Zerivo OCR ${version_re}\n$" "^$" -platform offscreen --version)
run(0 "^Usage: .*zerivo \\[options\\]\n.*--help.*--version" "^$" --help)
run(0 "^Usage: .*--version" "^$" -h)
run(error "^$" "no-such-option.*--help" --no-such-option)
run(error "^$" "stray" stray)
run(error "^$" "--version" --version=3)

if(EXISTS ${WORK_DIR}/prog/zerivo.log OR EXISTS ${WORK_DIR}/cwd/zerivo.log)
  string(APPEND failures "a log was written\n")
endif()
if(EXISTS ${WORK_DIR}/home/.config/ZerivoOCR)
  string(APPEND failures "the configuration folder was created\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
