# Plays one branch of the demo headless with its scripted input and compares the transcript and
# the frame hashes with the committed expectations beside the input.
#   cmake -DPLAYER=quboplayer -DGAME=build/demo -DPLAY=demo/play/NAME -DOUT=dir -P check.cmake
get_filename_component(name ${PLAY} NAME)
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${PLAYER} --headless --input ${PLAY}.input --transcript ${OUT}/${name}.transcript
          --frame-hashes ${OUT}/${name}.hashes ${GAME}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the player exited with ${status}")
endif()
foreach(kind transcript hashes)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PLAY}.${kind} ${OUT}/${name}.${kind}
                  RESULT_VARIABLE differs)
  if(differs)
    file(READ ${OUT}/${name}.${kind} got)
    message(FATAL_ERROR "${name}.${kind} differs from the expectation; this run gave:\n${got}\n"
                        "(scripts/record-demo ${name} records it again after a deliberate change)")
  endif()
endforeach()
