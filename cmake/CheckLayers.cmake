# cmake -DSRC=<repo>/src -P cmake/CheckLayers.cmake: fails, naming each
# include, when a folder of src/ includes a header of its own layer or of a
# layer above (cmake/Layers.cmake), in any include form. The configure step
# and the build run the same check; this script is also the test suite's.
# -DQUIET=ON: no line when all is well (the build's copy).
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
if(SRC)
  get_filename_component(SRC ${SRC} ABSOLUTE)
endif()
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src dir> -P CheckLayers.cmake")
endif()
rxlink_require_layers(${SRC})
if(NOT QUIET)
  message(STATUS "src/ includes follow the layers")
endif()
