# The program started where no display can be reached: it must end with a failure and write
# the start-up failure log "zerivo.log" beside the program. The program is copied into a
# folder of its own first, so the log is looked for there and nothing else is touched.
#
#   cmake -DPROGRAM=<zerivo> -DWORK_DIR=<scratch folder> -P startup_without_display.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/prog ${WORK_DIR}/home ${WORK_DIR}/cwd)
file(COPY ${PROGRAM} DESTINATION ${WORK_DIR}/prog)
get_filename_component(name ${PROGRAM} NAME)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY
          DISPLAY=:59321 QT_QPA_PLATFORM=xcb OMP_THREAD_LIMIT=1
          HOME=${WORK_DIR}/home XDG_CONFIG_HOME=${WORK_DIR}/home/.config
          ${WORK_DIR}/prog/${name}
  WORKING_DIRECTORY ${WORK_DIR}/cwd
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 60)

set(log ${WORK_DIR}/prog/zerivo.log)
if(rc EQUAL 0)
  message(FATAL_ERROR "the program ended normally without a display\n${out}\n${err}")
endif()
if(NOT EXISTS ${log})
  message(FATAL_ERROR "no start-up failure log beside the program (exit: ${rc})\n"
                      "stdout:\n${out}\nstderr:\n${err}")
endif()
file(READ ${log} text)
if(NOT text MATCHES "程序启动失败: ")
  message(FATAL_ERROR "the failure log does not say the start failed:\n${text}")
endif()
message(STATUS "exit ${rc}; failure log:\n${text}")
file(REMOVE_RECURSE ${WORK_DIR})
