# pagestruct_layer(<dir> SOURCES <file>... [DEPENDS <dir>...])
#
# One directory of the library core as the object library pagestruct_<dir>.
# Its code sees the public header, its own directory and the directories
# of the layers it declares, nothing else: every layer's headers are
# reached through a folder of the build tree that holds a link to that one
# directory, so an include that runs against the layering (stage3
# including stage2, a stage including the pipeline) fails to build.
function(pagestruct_layer dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  set(target pagestruct_${dir})
  set(view ${PROJECT_BINARY_DIR}/layers/${dir})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${dir} SYMBOLIC)

  # Sources are listed, not globbed; a file left off the list would only
  # show as a missing symbol much later, so say it here.
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${present})
    if(NOT file IN_LIST arg_SOURCES)
      message(FATAL_ERROR "src/${dir}/${file} is not listed in src/${dir}/CMakeLists.txt")
    endif()
  endforeach()

  add_library(${target} OBJECT ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE PAGESTRUCT_BUILDING)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${view}>)
  foreach(dep ${arg_DEPENDS})
    target_link_libraries(${target} PUBLIC pagestruct_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PAGESTRUCT_CORE_OBJECTS $<TARGET_OBJECTS:${target}>)
endfunction()
