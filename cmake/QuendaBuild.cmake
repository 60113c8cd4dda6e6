# Shared build settings: ccache, warnings, sanitizers, precompiled headers and
# the helpers that every folder uses to declare its library and its tests.

# ccache caches compiles that use the precompiled headers only with these
# relaxations (and, for GCC, -fpch-preprocess below). Its depend mode takes a
# compile's includes from the compiler's own dependency file instead of running
# the preprocessor once more on every miss, which an empty cache pays on every
# compile.
find_program(QUENDA_CCACHE ccache)
if(QUENDA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      CCACHE_DEPEND=1 ${QUENDA_CCACHE})
endif()

# lld links the test executables several times faster than the default linker.
find_program(QUENDA_LLD ld.lld)
if(QUENDA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(quenda_options INTERFACE)
target_compile_options(quenda_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(QUENDA_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quenda_options INTERFACE -fpch-preprocess)
elseif(QUENDA_CCACHE)
  # A clang header made without its time stamp is the same in every build
  # folder, so the compiles that use it hit the cache too.
  target_compile_options(quenda_options INTERFACE -Xclang -fno-pch-timestamp)
endif()
if(QUENDA_WERROR)
  target_compile_options(quenda_options INTERFACE -Werror)
endif()
target_compile_definitions(quenda_options INTERFACE
  QT_NO_KEYWORDS QUENDA_VERSION="${PROJECT_VERSION}")

# The sanitizer build carries AddressSanitizer and UndefinedBehaviorSanitizer
# for the tests and, with clang, links the libFuzzer targets from the same
# objects. Every report ends the process: a report that only prints would let
# a run pass.
if(QUENDA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENDA_FUZZ needs clang (use the 'asan' or 'fuzz' preset)")
  endif()
  set(QUENDA_SANITIZE ON)
endif()
if(QUENDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # clang 14 does not say so itself (no __SANITIZE_ADDRESS__).
  add_compile_definitions(QUENDA_ASAN)
  if(QUENDA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
if(QUENDA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(QUENDA_TSAN)
endif()

# Test code compiles unoptimised in every build: test bodies are most of the
# compile time and almost none of the run time, which the libraries under test
# spend (they keep the build's optimisation).
set(QUENDA_TEST_COMPILE_OPTIONS -O0)

# Precompiled headers only where they pay. GCC's (150 to 220 MB) cost more
# through ccache than they save: ccache reads and hashes the whole header on
# every compile, hit or miss, and a hit without one costs almost nothing.
# Clang's are a sixth of that size and save a third of a compile. So clang
# builds share one header among the libraries, benchmarks and fuzz targets and
# one among the tests, and both compilers precompile the window tests' own
# header, which holds the web engine's and the widgets' headers that every
# window test parses (under clang it halves those compiles).
set(QUENDA_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QFile> <QDir>
  <QFileInfo> <QDateTime> <QMutex> <QThread>
  <memory> <vector> <string> <functional> <algorithm> <atomic> <mutex>)
set(QUENDA_WINDOW_TEST_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QFile> <QDir>
  <QFileInfo> <QUrl> <QTimer> <QElapsedTimer> <QJsonDocument> <QJsonArray>
  <QJsonObject> <QTcpServer> <QTcpSocket> <QNetworkAccessManager> <QNetworkReply>
  <QTest> <QApplication> <QMainWindow> <QMenu> <QLineEdit> <QLabel> <QComboBox>
  <QFileDialog> <QKeyEvent> <QImage> <QWebEngineView> <QWebEnginePage>
  <QWebEngineProfile> <QWebEngineScript>
  <memory> <vector> <string> <functional> <algorithm> <gtest/gtest.h>)

# quenda_use_pch(<target> [TESTS | WINDOW]): the window tests' own header for
# WINDOW; otherwise, in a clang build, the shared header (the tests' one, with
# GoogleTest, for TESTS), which the first target makes and the others take.
function(quenda_use_pch target)
  cmake_parse_arguments(ARG "TESTS;WINDOW" "" "" ${ARGN})
  if(ARG_WINDOW)
    target_precompile_headers(${target} PRIVATE ${QUENDA_WINDOW_TEST_PCH_HEADERS})
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(kind QUENDA_PCH_OWNER)
  set(headers ${QUENDA_PCH_HEADERS})
  if(ARG_TESTS)
    set(kind QUENDA_TEST_PCH_OWNER)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  get_property(owner GLOBAL PROPERTY ${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY ${kind} ${target})
  endif()
endfunction()

# quenda_add_library(<name> [FOLDERS <sub-folders...>] [EXCLUDE <files...>]):
# one static library from every .cpp of the calling folder and of the named
# sub-folders (other sub-folders excluded), less the excluded files.
function(quenda_add_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE" ${ARGN})
  set(sources)
  set(headers)
  foreach(dir ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_FOLDERS})
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
  endforeach()
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// nothing here yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  # Eight sources to a unit parse the Qt headers once instead of eight times:
  # half the libraries' compile time. The ThreadSanitizer build keeps one
  # source to a unit, so each source still has to compile on its own.
  if(QUENDA_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
  target_link_libraries(${name} PUBLIC quenda_options)
  quenda_use_pch(${name})
endfunction()

# The test executables that the ThreadSanitizer build makes (its default target).
if(NOT TARGET quenda_threaded_tests)
  add_custom_target(quenda_threaded_tests)
endif()

# quenda_add_tests(LIBS <libs...> [GUI <stems...>] [THREADED <stems...>]
# [PREFIX <prefix>]): one GoogleTest executable per test_*.cpp of the calling
# folder, named after the folder (or PREFIX, for tests that keep their names
# when their folder moves) and the file, so that one broken test file never
# stops the others from building. Each executable is one CTest test: a
# process per test case would spend most of the run starting Qt and the
# sanitizers. The files named under GUI (test_<stem>.cpp) run with a widget
# application object. THREADED names the files whose tests also run under
# ThreadSanitizer; the ThreadSanitizer build makes only those.
function(quenda_add_tests)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;GUI;THREADED" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  if(ARG_PREFIX)
    set(prefix ${ARG_PREFIX})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(name ${ARG_THREADED})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test_${name}.cpp)
      message(FATAL_ERROR "THREADED ${name}: there is no test_${name}.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem "${stem}")
    if(QUENDA_TSAN AND NOT stem IN_LIST ARG_THREADED)
      continue()
    endif()
    set(exe test_${prefix}_${stem})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    if(stem IN_LIST ARG_GUI)
      target_link_libraries(${exe} PRIVATE quenda_test_main_gui ${ARG_LIBS})
    else()
      target_link_libraries(${exe} PRIVATE quenda_test_main ${ARG_LIBS})
    endif()
    target_compile_options(${exe} PRIVATE ${QUENDA_TEST_COMPILE_OPTIONS})
    quenda_use_pch(${exe} TESTS)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES
      ENVIRONMENT "QUENDA_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENDA_BINARY_DIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen")
    if(stem IN_LIST ARG_THREADED)
      set_tests_properties(${exe} PROPERTIES LABELS threaded)
      add_dependencies(quenda_threaded_tests ${exe})
    endif()
  endforeach()
endfunction()

# quenda_add_fuzzer(<name> <source> LIBS <libs...>): a libFuzzer target, built
# only in the fuzz configuration, and a CTest test that runs it over its seeds.
function(quenda_add_fuzzer name src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT QUENDA_FUZZ)
    return()
  endif()
  add_executable(${name} ${src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  quenda_use_pch(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run-seeds.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
