# The layers of src/, lowest first. A folder may include its own headers and
# those of folders on lower layers, never of its own layer or above; so the
# folders can never include each other in a circle. Folders that share a
# layer ("terminal|auto") do not know each other. This list is the only
# place the order is written: the include roots, the libraries and the
# check below all follow it.
#
#   platform -> base -> serial -> protocol -> modem -> transfer -> ui
#            -> screens -> terminal | auto -> app
set(RXLINK_LAYERS
  "platform"
  "base"
  "serial"
  "protocol"
  "modem"
  "transfer"
  "ui"
  "screens"
  "terminal|auto"
  "app")

set(RXLINK_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})

# rxlink_layer_of(<folder> <out>): the folder's layer number, -1 if none.
function(rxlink_layer_of folder out)
  set(rank 0)
  set(found -1)
  foreach(layer IN LISTS RXLINK_LAYERS)
    if("|${layer}|" MATCHES "\\|${folder}\\|")
      set(found ${rank})
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# rxlink_include_folder(<src dir> <file> <include line> <out>): the folder of
# src/ whose file the include line names, empty if none (a system header, a
# file outside src/, a file directly in src/). All forms count: "x/y.h" and
# <x/y.h> from the include root, and "y.h", "../x/y.h" or "sub/y.h" from the
# including file's own folder, as the compiler looks for them (a quoted name
# is first looked for next to the including file).
function(rxlink_include_folder src file line out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parts "${line}")
  list(LENGTH parts n)
  if(NOT n EQUAL 2)
    return()
  endif()
  list(GET parts 0 form)
  list(GET parts 1 name)
  get_filename_component(dir ${file} DIRECTORY)
  set(target ${src}/${name})
  if(form STREQUAL "\"")
    if(name MATCHES "^\\.\\.?/" OR EXISTS ${dir}/${name})
      set(target ${dir}/${name})
    endif()
  endif()
  cmake_path(NORMAL_PATH target)
  file(RELATIVE_PATH rel ${src} ${target})
  if(rel MATCHES "^\\.\\./" OR NOT rel MATCHES "/")
    return()
  endif()
  string(REGEX REPLACE "/.*$" "" folder "${rel}")
  if(IS_DIRECTORY ${src}/${folder})
    set(${out} ${folder} PARENT_SCOPE)
  endif()
endfunction()

# rxlink_check_layers(<src dir> <out>): every include of a header of another
# src/ folder that does not point to a lower layer, one line each, in out.
# Subfolders belong to the folder they are in.
function(rxlink_check_layers src out)
  set(problems "")
  file(GLOB folders RELATIVE ${src} ${src}/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${src}/${folder})
      continue()
    endif()
    rxlink_layer_of(${folder} own)
    if(own EQUAL -1)
      list(APPEND problems "src/${folder}/ is on no layer (cmake/Layers.cmake)")
      continue()
    endif()
    file(GLOB_RECURSE files ${src}/${folder}/*.h ${src}/${folder}/*.hpp ${src}/${folder}/*.cpp)
    foreach(f IN LISTS files)
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        rxlink_include_folder(${src} ${f} "${line}" target)
        if(NOT target OR target STREQUAL folder)
          continue()
        endif()
        rxlink_layer_of(${target} theirs)
        if(NOT theirs LESS own)
          file(RELATIVE_PATH rel ${src} ${f})
          string(STRIP "${line}" line)
          list(APPEND problems "src/${rel}: ${line} (${target}/ is not below ${folder}/)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# Stops the configure step, or the script, naming each include of src that
# goes against the layers.
function(rxlink_require_layers src)
  rxlink_check_layers(${src} problems)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "includes against the layers of src/:\n  ${text}")
  endif()
endfunction()

# rxlink_add_layers(<src dir> <roots dir> [TOP <out>] [EXCLUDE <file>...]
#                   [CHECK] [LINK_CHECK])
#
# One static library rx_<folder> per folder of src/ on the layer list, made
# of the folder's .cpp files (subfolders too, less EXCLUDE), linked to the
# libraries of the layer just below (and through them to all lower ones).
#
# Each library sees only its own include root, <roots dir>/<folder>/: links
# to the folders below it and to the folder itself, remade at every
# configure step from the layer list. So "ui/boxes.h" or <ui/boxes.h> from
# a folder that is not above ui/ is a missing file to the compiler. A
# relative "../ui/boxes.h" is looked for next to the real file, where every
# folder is; CHECK therefore also runs the include check as a build step
# ahead of every library, whenever a file of src/ changes, so that form
# fails the build as well.
#
# LINK_CHECK: a static library only pulls the objects something asks for,
# so a call up a layer could still link when the higher object happens to
# be pulled in anyway. Each library is therefore also linked whole, with
# only the layers below it, into a program of its own that is never run
# (layer_link/layer_link_<folder>): a call up a layer is an undefined
# reference there, and the build fails.
#
# TOP names the libraries of the highest layer, which hold everything.
function(rxlink_add_layers src roots)
  cmake_parse_arguments(arg "CHECK;LINK_CHECK" "TOP" "EXCLUDE" ${ARGN})
  file(REMOVE_RECURSE ${roots})
  if(arg_CHECK)
    file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${src}/*.h ${src}/*.hpp ${src}/*.cpp)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DSRC=${src} -DQUIET=ON -P ${RXLINK_LAYERS_DIR}/CheckLayers.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${checked} ${RXLINK_LAYERS_DIR}/Layers.cmake ${RXLINK_LAYERS_DIR}/CheckLayers.cmake
      COMMENT "Checking the includes of src/ against the layers"
      VERBATIM)
    add_custom_target(rx_layer_check DEPENDS ${stamp})
  endif()
  if(arg_LINK_CHECK)
    set(link_main ${CMAKE_CURRENT_BINARY_DIR}/layer_link_main.cpp)
    file(WRITE ${link_main} "int main() { return 0; }\n")
  endif()
  set(below "")
  set(visible "")
  foreach(layer IN LISTS RXLINK_LAYERS)
    string(REPLACE "|" ";" layer_folders "${layer}")
    set(this_layer "")
    set(this_folders "")
    foreach(folder IN LISTS layer_folders)
      if(NOT IS_DIRECTORY ${src}/${folder})
        continue()
      endif()
      list(APPEND this_folders ${folder})
      file(MAKE_DIRECTORY ${roots}/${folder})
      foreach(seen IN LISTS visible folder)
        file(CREATE_LINK ${src}/${seen} ${roots}/${folder}/${seen} SYMBOLIC)
      endforeach()
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/${folder}/*.cpp)
      if(arg_EXCLUDE)
        list(REMOVE_ITEM sources ${arg_EXCLUDE})
      endif()
      add_library(rx_${folder} STATIC ${sources})
      target_include_directories(rx_${folder} PUBLIC ${roots}/${folder})
      target_link_libraries(rx_${folder} PUBLIC ${below})
      if(arg_CHECK)
        add_dependencies(rx_${folder} rx_layer_check)
      endif()
      list(APPEND this_layer rx_${folder})
      if(arg_LINK_CHECK)
        add_executable(layer_link_${folder} ${link_main})
        target_link_libraries(layer_link_${folder} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,rx_${folder}>")
        set_target_properties(layer_link_${folder} PROPERTIES
          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_link)
      endif()
    endforeach()
    if(this_layer)
      set(below ${this_layer})
      list(APPEND visible ${this_folders})
    endif()
  endforeach()
  if(arg_TOP)
    set(${arg_TOP} ${below} PARENT_SCOPE)
  endif()
endfunction()
