# Plays one branch of the demo headless with its scripted input and compares the transcript and
# the frame hashes with the committed expectations beside the input.
#   cmake -DPLAYER=quboplayer -DGAME=build/demo -DPLAY=demo/play/NAME -DOUT=dir -P check.cmake
get_filename_component(name ${PLAY} NAME)
file(MAKE_DIRECTORY ${OUT})
# Each run starts without saves, in a folder of its own (the status record would otherwise carry
# over from one run to the next). NAME.saves names a branch whose save folder this run starts
# from instead (a game saved in one run and loaded in the next).
file(REMOVE_RECURSE ${OUT}/${name}-save)
if(EXISTS ${PLAY}.saves)
  file(STRINGS ${PLAY}.saves from LIMIT_COUNT 1)
  if(NOT EXISTS ${OUT}/${from}-save)
    message(FATAL_ERROR "${name} starts from the saves of ${from}, which has not run")
  endif()
  file(COPY ${OUT}/${from}-save/ DESTINATION ${OUT}/${name}-save)
endif()
execute_process(
  COMMAND ${PLAYER} --headless --save-dir ${OUT}/${name}-save --input ${PLAY}.input
          --transcript ${OUT}/${name}.transcript --frame-hashes ${OUT}/${name}.hashes ${GAME}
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
# NAME.same: pairs of ticks (one pair a line, "TICK TICK") whose screens must be the same, each
# the last frame presented at or before its tick (a game loaded back to a saved screen); a tick
# written OTHER:TICK is one of the run of branch OTHER.
if(EXISTS ${PLAY}.same)
  file(STRINGS ${PLAY}.same pairs REGEX "^[a-z0-9:]+ [a-z0-9:]+")
  foreach(pair ${pairs})
    string(REPLACE " " ";" ticks "${pair}")
    set(shown)
    foreach(at ${ticks})
      set(run ${name})
      set(tick ${at})
      if(at MATCHES "^([a-z0-9]+):([0-9]+)$")
        set(run ${CMAKE_MATCH_1})
        set(tick ${CMAKE_MATCH_2})
      endif()
      file(STRINGS ${OUT}/${run}.hashes frames)
      set(hash "")
      foreach(frame ${frames})
        string(REPLACE " " ";" f "${frame}")
        list(GET f 0 at)
        if(at GREATER tick)
          break()
        endif()
        list(GET f 1 hash)
      endforeach()
      list(APPEND shown "${hash}")
    endforeach()
    list(GET shown 0 a)
    list(GET shown 1 b)
    if(a STREQUAL "" OR NOT a STREQUAL b)
      message(FATAL_ERROR "${name}: the screens at ticks ${pair} differ (${a} and ${b})")
    endif()
  endforeach()
endif()
