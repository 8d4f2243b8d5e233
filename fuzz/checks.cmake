# The fuzz targets' property checks as a library of whichever build includes
# it: the fuzz build links its targets to it, the normal build's reliability
# tests replay the stored inputs through it.
if(NOT TARGET vodrik_fuzzchecks)
  add_library(vodrik_fuzzchecks STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzzchecks.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzzchecks.h)
  target_link_libraries(vodrik_fuzzchecks PUBLIC vodrik_batch)
  target_include_directories(vodrik_fuzzchecks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
