# The layers of src/, lowest first. A folder may include its own headers and
# those of folders on lower layers, never of its own layer or above; so the
# folders can never include each other in a circle. Folders that share a
# layer ("terminal|auto") do not know each other.
#
#   platform -> base -> serial -> ui -> protocol -> modem -> transfer
#            -> screens -> terminal | auto -> frame
set(RXLINK_LAYERS
  "platform"
  "base"
  "serial"
  "ui"
  "protocol"
  "modem"
  "transfer"
  "screens"
  "terminal|auto"
  "frame")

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

# rxlink_check_layers(<src dir> <out>): every include of a header of another
# src/ folder that does not point to a lower layer, one line each, in out.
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
    file(GLOB files ${src}/${folder}/*.h ${src}/${folder}/*.cpp)
    foreach(f IN LISTS files)
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
        if(target STREQUAL folder OR NOT IS_DIRECTORY ${src}/${target})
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
