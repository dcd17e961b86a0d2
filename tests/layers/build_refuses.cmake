# cmake -DTREE=<tree>/src -DBIN=<build dir> -DCHECK=ON|OFF
#       -DGENERATOR=<generator> -DCXX=<compiler> -P build_refuses.cmake
#
# Configures and builds the tree (project/CMakeLists.txt) and fails if it
# builds: the tree includes against the layers. On the expected failure it
# prints the build's output, for the test to find the refusal it expects
# there. The build directory is removed either way.
foreach(var TREE BIN CHECK GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DTREE=... -DBIN=... -DCHECK=... -DGENERATOR=... -DCXX=... -P build_refuses.cmake")
  endif()
endforeach()
file(REMOVE_RECURSE ${BIN})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/project -B ${BIN} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DTREE=${TREE} -DCHECK=${CHECK}
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  file(REMOVE_RECURSE ${BIN})
  message(FATAL_ERROR "the tree did not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN}
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${BIN})
if(built EQUAL 0)
  message(FATAL_ERROR "the tree built, though it includes against the layers:\n${out}")
endif()
message("${out}")
