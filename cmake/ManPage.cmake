# Manual pages made from each program's own --help every time it is linked,
# so a page lists exactly the options the program takes; cmake/manpage.awk
# lays the help out as a page. The pages land in <build>/man, gzipped as
# Debian installs them, and Install.cmake puts them in man1.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DSEE=... -DDOC=... -DVERSION=...
  #       -DAWK=... -DOUTPUT=<dir>/<name>.1 -P ManPage.cmake
  # The help of a sanitizer build must not fail on a leak report at exit.
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  set(ENV{QT_QPA_PLATFORM} "offscreen")
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUTPUT}.help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help exited with ${_rc}")
  endif()
  execute_process(COMMAND awk -v name=${NAME} -v summary=${SUMMARY} -v version=${VERSION} -v see=${SEE}
                          -v doc=${DOC} -f ${AWK}
                  INPUT_FILE ${OUTPUT}.help OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${OUTPUT}.help)
  # No time stamp in the gzip header: the same tree gives the same package.
  execute_process(COMMAND gzip -9nf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

set(VODRIK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VODRIK_MAN_DIR})

# Call in the directory that defines the target.
function(vodrik_man_page target summary see)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target} -DSUMMARY=${summary}
            -DSEE=${see} -DDOC=/usr/share/doc/vodrik2 -DVERSION=${PROJECT_VERSION}
            -DAWK=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manpage.awk -DOUTPUT=${VODRIK_MAN_DIR}/${target}.1
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Manual page ${target}(1) from ${target} --help"
    VERBATIM)
endfunction()
