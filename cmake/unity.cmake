# Unity batches: each target's .cpp files compiled several to one translation unit. The headers
# every file includes (JSON, GoogleTest, the standard library) and the template code they
# instantiate are then compiled once a batch instead of once a file, which halves the build.
option(ORLENZO_UNITY "Compile each target's files in batches" ON)
set(ORLENZO_UNITY_BATCH 8 CACHE STRING "Source files a batch holds")

# Marks a target whose own files go into batches once all its sources are known.
function(orlenzo_unity target)
  set_property(GLOBAL APPEND PROPERTY ORLENZO_UNITY_TARGETS ${target})
endfunction()

# The files of a target that can share a translation unit: its .cpp files in the source tree,
# neither generated, nor with definitions or options of their own, nor kept out of batches.
function(orlenzo_unity_sources target out)
  get_target_property(sources ${target} SOURCES)
  set(own)
  foreach(src ${sources})
    string(FIND "${src}" "${CMAKE_SOURCE_DIR}/" at_source)
    string(FIND "${src}" "${CMAKE_BINARY_DIR}/" at_binary)
    if(NOT src MATCHES "\\.cpp$" OR NOT at_source EQUAL 0 OR at_binary EQUAL 0)
      continue()
    endif()
    get_source_file_property(generated ${src} TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(defs ${src} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(alone ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(generated OR defs OR opts OR alone)
      continue()
    endif()
    list(APPEND own ${src})
  endforeach()
  list(REMOVE_DUPLICATES own)
  list(SORT own)
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# Batch files include their sources by a path relative to the source root, so a batch reads
# the same in every clone and the compiler cache serves one clone's objects to the next.
function(orlenzo_unite target)
  orlenzo_unity_sources(${target} own)
  list(LENGTH own count)
  if(count LESS 2)
    return()
  endif()
  set(batch_files)
  set(index 0)
  while(index LESS count)
    set(text "")
    foreach(offset RANGE 1 ${ORLENZO_UNITY_BATCH})
      if(index LESS count)
        list(GET own ${index} src)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${src})
        string(APPEND text "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    list(LENGTH batch_files number)
    set(batch ${CMAKE_BINARY_DIR}/unity/${target}_${number}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}")
    list(APPEND batch_files ${batch})
  endwhile()
  set_source_files_properties(${own} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  # A class of an included file that holds a member of an anonymous type is fine in its own
  # file; the compiler takes included files for headers and would warn.
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS -Wno-subobject-linkage)
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

function(orlenzo_unite_all)
  if(NOT ORLENZO_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY ORLENZO_UNITY_TARGETS)
  foreach(target ${targets})
    orlenzo_unite(${target})
  endforeach()
endfunction()
