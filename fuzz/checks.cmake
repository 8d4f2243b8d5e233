# The fuzz targets' property checks as a plain library of the normal build:
# the reliability tests replay the stored inputs through them.
if(NOT TARGET vodrik_fuzzchecks)
  add_library(vodrik_fuzzchecks STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzzchecks.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzzchecks.h)
  target_link_libraries(vodrik_fuzzchecks PUBLIC vodrik_loop)
  target_include_directories(vodrik_fuzzchecks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
