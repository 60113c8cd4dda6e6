# Shared build settings: ccache, warnings, sanitizers, precompiled headers and
# the helpers that every folder uses to declare its library and its tests.

# ccache caches compiles that use the precompiled headers only with these
# relaxations (and, for GCC, -fpch-preprocess below).
find_program(QUENDA_CCACHE ccache)
if(QUENDA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${QUENDA_CCACHE})
endif()

add_library(quenda_options INTERFACE)
target_compile_options(quenda_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(QUENDA_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quenda_options INTERFACE -fpch-preprocess)
endif()
if(QUENDA_WERROR)
  target_compile_options(quenda_options INTERFACE -Werror)
endif()
target_compile_definitions(quenda_options INTERFACE
  QT_NO_KEYWORDS QUENDA_VERSION="${PROJECT_VERSION}")

if(QUENDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUENDA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QUENDA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENDA_FUZZ needs clang (use the 'fuzz' preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(QUENDA_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QFile> <QDir>
  <QFileInfo> <QDateTime> <QMutex> <QThread>
  <memory> <vector> <string> <functional> <algorithm> <atomic> <mutex>)

# quenda_add_library(<name> <folder-relative include root>): one static library
# from every .cpp of the calling folder (sub-folders excluded).
function(quenda_add_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// nothing here yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
  target_link_libraries(${name} PUBLIC quenda_options)
  target_precompile_headers(${name} PRIVATE ${QUENDA_PCH_HEADERS})
endfunction()

# quenda_add_tests(LIBS <libs...> [GUI <stems...>]): one GoogleTest executable
# per test_*.cpp of the calling folder, named after the folder and the file,
# so that one broken test file never stops the others from building. The files
# named under GUI (test_<stem>.cpp) run with a widget application object.
function(quenda_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;GUI" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem "${stem}")
    set(exe test_${prefix}_${stem})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    if(stem IN_LIST ARG_GUI)
      target_link_libraries(${exe} PRIVATE quenda_test_main_gui ${ARG_LIBS})
    else()
      target_link_libraries(${exe} PRIVATE quenda_test_main ${ARG_LIBS})
    endif()
    target_precompile_headers(${exe} REUSE_FROM quenda_test_support)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QUENDA_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENDA_BINARY_DIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

# quenda_add_fuzzer(<name> <source> LIBS <libs...>): a libFuzzer target; built
# only in the fuzz configuration.
function(quenda_add_fuzzer name src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT QUENDA_FUZZ)
    return()
  endif()
  add_executable(${name} ${src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
