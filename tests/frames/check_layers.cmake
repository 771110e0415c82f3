cmake_minimum_required(VERSION 3.25)
# The stages of frames/ depend one way: each folder may include the shared vocabulary at the
# top of frames/ (frame, errors, limits, colour, gif_format, ...) and the stages allowed
# below, never a later one; the vocabulary includes no stage, and nothing in frames/ includes
# Qt. Run as: cmake -DFRAMES_DIR=<source>/frames -P check_layers.cmake
# What the writers, the GIF reader and the player all need of the format (gif_format.h) is
# vocabulary for that reason: write/ may not include load/ or play/, nor they write/.
set(allowed_top "")
set(allowed_load "load")
set(allowed_edit "edit")
set(allowed_scale "scale")
# The writers take numbers (delays, the loop count) and frames, so that they read no text and
# depend on nothing but the shared vocabulary.
set(allowed_write "write")
set(allowed_play "load;play")
# Trial encodes at several sizes: the resampler and the writers.
set(allowed_budget "budget;scale;write")

file(GLOB_RECURSE sources RELATIVE ${FRAMES_DIR} ${FRAMES_DIR}/*.h ${FRAMES_DIR}/*.cpp)
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^([a-z_]+)/" folder_match "${source}")
  if(folder_match)
    set(stage ${CMAKE_MATCH_1})
  else()
    set(stage top)
  endif()
  if(NOT DEFINED allowed_${stage})
    list(APPEND faults "${source}: the folder ${stage}/ is not a known stage")
    continue()
  endif()
  file(STRINGS ${FRAMES_DIR}/${source} includes REGEX "^#include [<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <Q")
      list(APPEND faults "${source}: ${line} (frames/ stays free of Qt)")
    elseif(line MATCHES "^#include \"frames/([a-z_]+)/")
      if(NOT CMAKE_MATCH_1 IN_LIST allowed_${stage})
        list(APPEND faults "${source}: ${line} (${stage} may not depend on ${CMAKE_MATCH_1})")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the stage order:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of frames/ include along the stage order")
