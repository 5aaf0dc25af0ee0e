# The rooms of src/: each folder that stands on a floor says so in its room.cmake, one call of
# kv_room(FLOOR <n> HOLDS "<what it holds>" [PARTS <sub-folder>...] [USES <room>...]).
# scripts/check-layers holds the rules (a room uses only lower floors and, without a circle, its
# own; every folder with sources is a room or a room's part) and checks the includes against USES.

# kv_room(...): called by a room file; records the room of the folder the file lies in, its floor
# and its parts (its USES are check-layers's, which ran before).
function(kv_room)
  cmake_parse_arguments(A "" "FLOOR;HOLDS" "PARTS;USES" ${ARGN})
  file(RELATIVE_PATH folder ${KV_ROOMS_ROOT} ${CMAKE_CURRENT_LIST_DIR})
  if(folder STREQUAL "")
    set(folder .)
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_ROOMS ${folder})
  set_property(GLOBAL PROPERTY KV_ROOM_FLOOR_${folder} ${A_FLOOR})
  set_property(GLOBAL PROPERTY KV_ROOM_OF_${folder} ${folder})
  foreach(part ${A_PARTS})
    set_property(GLOBAL PROPERTY KV_ROOM_OF_${folder}/${part} ${folder})
  endforeach()
endfunction()

# kv_read_rooms(<root>): checks the room files below root at configure time (an upward use or a
# circle fails here), then reads them.
function(kv_read_rooms root)
  set(KV_ROOMS_ROOT ${root})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/room.cmake ${root}/*/room.cmake)
  list(FILTER files EXCLUDE REGEX "/(tests|bench|tools)/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers --graph ${root}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The rooms of src/ do not hold:\n${out}")
  endif()
  list(SORT files)
  foreach(f ${files})
    include(${f})
  endforeach()
endfunction()

# kv_room_of(<var> <path below the root>): the room whose folder or part holds the path.
function(kv_room_of var path)
  get_filename_component(folder ${path} DIRECTORY)
  if(folder STREQUAL "")
    set(folder .)
  endif()
  get_property(room GLOBAL PROPERTY KV_ROOM_OF_${folder})
  if(NOT room)
    message(FATAL_ERROR "src/${path}: its folder is no room and no room's part (room.cmake)")
  endif()
  set(${var} ${room} PARENT_SCOPE)
endfunction()
