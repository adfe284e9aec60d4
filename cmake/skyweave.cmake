# Helpers shared by every folder's CMakeLists.txt.
#
#   SKYWEAVE_WIN32 / SKYWEAVE_NATIVE  - which tree this is
#   skyweave_library(name SOURCES ... [LIBS ...])      static library, either tree
#   skyweave_test(WIN32|NATIVE name SOURCES ... [LIBS ...] [TIMEOUT s])
#                                                      gtest program of that tree's kind
#                                                      (WIN32: run under Wine)
#   skyweave_win32_test / skyweave_native_test         the same, the kind in the name
#   skyweave_fuzz_target(name SOURCES ... [LIBS ...])  libFuzzer target + short run, linked to
#                                                      instrumented copies of LIBS
#   skyweave_module_output(target)                     put a DLL into <tree>/modules
#   skyweave_dll_code(target ...)                      build targets as code of the DLLs
#                                                      (no exception support)
#   skyweave_layer(name [LIBS ...])                    one layer of skyweavemod's folders, as
#                                                      layers.txt names it (LIBS: outside ones)
#   SKYWEAVE_MODULE_OBJECTS / SKYWEAVE_MODULE_LIBS     all of skyweavemod's layers, for
#                                                      the DLL and for tests of the whole

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(SKYWEAVE_WIN32 ON)
  set(SKYWEAVE_NATIVE OFF)
else()
  set(SKYWEAVE_WIN32 OFF)
  set(SKYWEAVE_NATIVE ON)
endif()

set(SKYWEAVE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(SKYWEAVE_ROOT ${SKYWEAVE_ROOT} ABSOLUTE)
set(SKYWEAVE_MODULES_DIR ${CMAKE_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${SKYWEAVE_MODULES_DIR})

# The native tree finds the Win32 outputs here (the stand-in host, the DLLs).
set(SKYWEAVE_WIN32_DIR "${SKYWEAVE_ROOT}/build/win32" CACHE PATH "win32 build tree used by the native harness")
# The Release tree of the two DLLs beside it (tools/build.sh, tools/dist.sh),
# whose DLLs the toolchain tests check as well.
get_filename_component(skyweave_release_default "${SKYWEAVE_WIN32_DIR}/../release-win32" ABSOLUTE)
set(SKYWEAVE_RELEASE_WIN32_DIR "${skyweave_release_default}" CACHE PATH
    "the Release win32 tree (no test hooks) whose DLLs the native tests check")

add_compile_options(-Wall -Wextra)

# The test hooks (the fault table armed from the environment, the models of
# platform behaviour the rig cannot show) are compiled into the trees the
# suite builds, never into what users install: tools/dist.sh's Release tree
# turns them off.
option(SKYWEAVE_TEST_HOOKS "compile the DLLs' test hooks" ON)
if(SKYWEAVE_TEST_HOOKS)
  add_compile_definitions(SKYWEAVE_TEST_HOOKS=1)
endif()

if(SKYWEAVE_WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501 WINVER=0x0501)
  # GoogleTest for Win32, built from the Debian source (tools/setup.sh installs it).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(SKYWEAVE_GTEST_MAIN gtest_main)
else()
  option(SKYWEAVE_SANITIZE "build the native tree under ASan and UBSan" ON)
  if(SKYWEAVE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  set(SKYWEAVE_GTEST_MAIN GTest::gtest_main Threads::Threads)
endif()

# The code of the two DLLs builds without exception support (in the Win32
# tree): nothing in it throws, and the runtime's exception support would link
# in the static threads library's waits, which import a function that Windows
# XP lacks (GetTickCount64) and bring a thread-local storage callback that
# XP's loader never calls for a DLL loaded by LoadLibrary. A function-local
# static with a run-time initialiser would link them in too (its thread-safe
# guard): the DLLs have none, and the XP imports test fails on one.
set(SKYWEAVE_DLL_CODE_OPTIONS)
if(SKYWEAVE_WIN32)
  set(SKYWEAVE_DLL_CODE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
endif()
function(skyweave_dll_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${SKYWEAVE_DLL_CODE_OPTIONS})
  endforeach()
endfunction()

function(skyweave_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${SKYWEAVE_ROOT})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

function(skyweave_test kind name)
  if((kind STREQUAL "WIN32" AND NOT SKYWEAVE_WIN32) OR (kind STREQUAL "NATIVE" AND NOT SKYWEAVE_NATIVE))
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SKYWEAVE_ROOT})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${SKYWEAVE_GTEST_MAIN})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(kind STREQUAL "WIN32")
    # Win32 test programs run on the prefix's one default desktop, where
    # FindWindow sees every process's top-level windows ("UIPCMAIN", "FS98MAIN"):
    # one at a time, they cannot see each other's.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} RUN_SERIAL TRUE)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "SKYWEAVE_WIN32_DIR=${SKYWEAVE_WIN32_DIR};SKYWEAVE_RELEASE_WIN32_DIR=${SKYWEAVE_RELEASE_WIN32_DIR};SKYWEAVE_ROOT=${SKYWEAVE_ROOT}")
  endif()
endfunction()

function(skyweave_win32_test name)
  skyweave_test(WIN32 ${name} ${ARGN})
endfunction()

function(skyweave_native_test name)
  skyweave_test(NATIVE ${name} ${ARGN})
endfunction()

# An instrumented copy of a static library for the fuzz targets: the same
# sources, options and include folders, built with -fsanitize=fuzzer-no-link
# (libFuzzer's coverage, without its main), linked to the copies of the
# libraries it links. The unit tests keep the library itself. Sets OUT to the
# copy's name, or to LIB itself where it is no static library of this tree.
function(skyweave_fuzz_copy lib out)
  if(NOT TARGET ${lib})
    set(${out} ${lib} PARENT_SCOPE)
    return()
  endif()
  get_target_property(aliased ${lib} ALIASED_TARGET)
  get_target_property(type ${lib} TYPE)
  get_target_property(imported ${lib} IMPORTED)
  if(aliased OR imported OR NOT type STREQUAL "STATIC_LIBRARY")
    set(${out} ${lib} PARENT_SCOPE)
    return()
  endif()
  set(copy ${lib}_fuzzing)
  if(NOT TARGET ${copy})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    set(whole)
    foreach(f ${sources})
      if(IS_ABSOLUTE ${f})
        list(APPEND whole ${f})
      else()
        list(APPEND whole ${dir}/${f})
      endif()
    endforeach()
    add_library(${copy} STATIC EXCLUDE_FROM_ALL ${whole})
    foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
              INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(v ${lib} ${p})
      if(v)
        set_property(TARGET ${copy} PROPERTY ${p} ${v})
      endif()
    endforeach()
    target_compile_options(${copy} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(links)
      foreach(l ${links})
        skyweave_fuzz_copy(${l} l_copy)
        target_link_libraries(${copy} PUBLIC ${l_copy})
      endforeach()
    endif()
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

# libFuzzer needs clang; the suite runs each target briefly, tools/fuzz.sh runs them long.
# The target links the instrumented copies of LIBS (above), so that the
# fuzzer sees the coverage of the code it feeds, not of its own file alone.
# Each target's static libraries, as linked, are listed in
# <tree>/fuzz_links/<name>.txt for the test that checks they are instrumented.
function(skyweave_fuzz_target name)
  if(NOT SKYWEAVE_NATIVE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SKYWEAVE_ROOT})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(linked)
  foreach(l ${A_LIBS})
    skyweave_fuzz_copy(${l} l_copy)
    list(APPEND linked ${l_copy})
  endforeach()
  target_link_libraries(${name} PRIVATE ${linked})
  skyweave_fuzz_archives("${linked}" archives)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_links/${name}.txt CONTENT "${archives}")
  add_test(NAME ${name} COMMAND ${name} -runs=20000 -max_total_time=20 -seed=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# The archive of every static library in LIBS and in what they link, one a
# line, as generator expressions.
function(skyweave_fuzz_archives libs out)
  set(seen)
  set(todo ${libs})
  set(text "")
  while(todo)
    list(POP_FRONT todo l)
    if(NOT TARGET ${l} OR l IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${l})
    get_target_property(type ${l} TYPE)
    get_target_property(imported ${l} IMPORTED)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    string(APPEND text "${l} $<TARGET_FILE:${l}>\n")
    get_target_property(links ${l} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(skyweave_module_output target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${SKYWEAVE_MODULES_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${SKYWEAVE_MODULES_DIR})
endfunction()

# The layers of the DLLs' folders, from layers.txt at the tree's top (the one
# place their order is written). Of skyweavemod's rows (dll "mod"), bottom up:
#   SKYWEAVE_MODULE_LAYERS          their names in the build
#   SKYWEAVE_LAYER_FOLDER_<name>    the folder of each, relative to the top
set(SKYWEAVE_LAYERS_FILE ${SKYWEAVE_ROOT}/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SKYWEAVE_LAYERS_FILE})
file(STRINGS ${SKYWEAVE_LAYERS_FILE} skyweave_layer_rows REGEX "^[^#]")
set(skyweave_ranked)
foreach(row ${skyweave_layer_rows})
  if(NOT row MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
    message(FATAL_ERROR "layers.txt: not a row of four columns: ${row}")
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(rank ${CMAKE_MATCH_2})
  set(dll ${CMAKE_MATCH_3})
  set(layer ${CMAKE_MATCH_4})
  if(dll STREQUAL "mod")
    if(NOT rank MATCHES "^[0-9]+$" OR layer STREQUAL "-")
      message(FATAL_ERROR "layers.txt: a layer of skyweavemod needs a rank and a name: ${row}")
    endif()
    list(APPEND skyweave_ranked "${rank}:${layer}")
    set(SKYWEAVE_LAYER_FOLDER_${layer} ${folder})
  endif()
endforeach()
list(SORT skyweave_ranked COMPARE NATURAL)
set(SKYWEAVE_MODULE_LAYERS)
foreach(entry ${skyweave_ranked})
  string(REGEX REPLACE "^[0-9]+:" "" layer ${entry})
  list(APPEND SKYWEAVE_MODULE_LAYERS ${layer})
endforeach()

# One layer of skyweavemod, in the folder layers.txt gives it: its
# platform-free sources (every *.cpp but *_win.cpp) build in both trees as the
# static library <name>_portable, linked to the portable libraries of the
# layers below it (from the top down) and to LIBS; its Win32 glue (*_win.cpp)
# becomes the object library <name>_win32, which goes into skyweavemod.dll.
function(skyweave_layer name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${SKYWEAVE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  list(FIND SKYWEAVE_MODULE_LAYERS ${name} at)
  if(at LESS 0 OR NOT SKYWEAVE_LAYER_FOLDER_${name} STREQUAL folder)
    message(FATAL_ERROR "layers.txt names no layer ${name} in ${folder}")
  endif()
  set(below)
  foreach(layer ${SKYWEAVE_MODULE_LAYERS})
    if(layer STREQUAL name)
      break()
    endif()
    list(PREPEND below ${layer}_portable)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(portable)
  set(win)
  foreach(f ${all})
    if(f MATCHES "_win\\.cpp$")
      list(APPEND win ${f})
    else()
      list(APPEND portable ${f})
    endif()
  endforeach()
  skyweave_library(${name}_portable SOURCES ${portable} LIBS ${below} ${A_LIBS})
  skyweave_dll_code(${name}_portable)
  if(SKYWEAVE_WIN32)
    add_library(${name}_win32 OBJECT ${win})
    target_include_directories(${name}_win32 PUBLIC ${SKYWEAVE_ROOT})
    skyweave_dll_code(${name}_win32)
  endif()
endfunction()

# skyweavemod's layers, bottom up: the objects of their Win32 glue and their
# portable libraries.
set(SKYWEAVE_MODULE_OBJECTS)
set(SKYWEAVE_MODULE_LIBS)
foreach(layer ${SKYWEAVE_MODULE_LAYERS})
  if(SKYWEAVE_WIN32)
    list(APPEND SKYWEAVE_MODULE_OBJECTS $<TARGET_OBJECTS:${layer}_win32>)
  endif()
  list(APPEND SKYWEAVE_MODULE_LIBS ${layer}_portable)
endforeach()
if(SKYWEAVE_WIN32)
  list(APPEND SKYWEAVE_MODULE_LIBS ws2_32 iphlpapi winmm user32 advapi32)
endif()
