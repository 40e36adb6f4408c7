# One static library per layout folder; sources are the .cpp files of the folder and of its
# sub-folders, grouped by concern (sub-folders that are libraries of their own are left out by
# EXCLUDE_DIRS, single files by EXCLUDE).
function(orlenzo_library name dir)
  cmake_parse_arguments(LIB "" "" "PUBLIC;EXCLUDE;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(ex ${LIB_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  foreach(ex ${LIB_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${LIB_PUBLIC})
    orlenzo_unity(${name})
  else()
    # A folder without code yet: an empty library, so its dependents link already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${LIB_PUBLIC})
  endif()
endfunction()

# One GoogleTest binary per tests/ folder, registered with CTest.
function(orlenzo_tests name dir)
  cmake_parse_arguments(T "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LINK} test_support GTest::gtest GTest::gmock GTest::gtest)
  # The tests' own files are most of the build; compile them for a quick build. The code they
  # test keeps the build's flags, and under the sanitizers every library stays fully checked.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1> -g1)
  if(ORLENZO_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  orlenzo_unity(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
