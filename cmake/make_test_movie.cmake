# Makes one test movie: ffmpeg with ARGS ("|" between the arguments) writing OUTPUT, then a
# stamp beside it. An encoder that this ffmpeg lacks leaves the movie out, and the tests that
# need it skip.
string(REPLACE "|" ";" args "${ARGS}")
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${FFMPEG} -nostdin -loglevel error -y ${args} ${OUTPUT}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(STATUS "The test movie ${OUTPUT} was not made (ffmpeg: ${err}); its tests skip.")
  file(REMOVE ${OUTPUT})
endif()
file(WRITE ${OUTPUT}.stamp "")
