# Source collection and test registration shared by every layer.
#
# Convention: a layer's sources are the .cpp files directly in its folder; tests are
# <folder>/tests/*_test.cpp (one executable each); fuzz targets are
# <folder>/fuzz/*_fuzz.cpp defining LLVMFuzzerTestOneInput, replayed over
# <folder>/fuzz/corpus/<name>/ as a ctest.

function(tolvan_collect_sources out_var)
  set(result)
  foreach(dir ${ARGN})
    # Headers are listed too, so automoc always knows every Q_OBJECT header of the layer; a
    # resource collection (.qrc) is compiled in by autorcc.
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
      ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# Gives a layer's target an include folder of its own that holds only the named source
# folders (as links), so `#include "folder/Header.h"` resolves for those folders and for the
# layers the target links, and a higher layer's header is not reachable at all.
function(tolvan_layer_include_dirs target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

function(tolvan_target_name out_var dir name)
  string(REPLACE "/" "_" prefix ${dir})
  set(${out_var} ${prefix}_${name} PARENT_SCOPE)
endfunction()

# Time limits of the tests, in seconds, each far above what the test takes on a 2-core machine
# in the sanitizer build. In the release build no unit test takes 3 s and the whole renders take
# at most 12 s. Tests that start other programs or wait for a peer process stop a silent one
# themselves (within 10 s, with a message); these limits only catch what no such guard covers.
# The sanitizer build runs the whole renders 10 to 25 times slower (99 s for the tile invariance
# on an idle 15-core machine), so its limits are three times as wide.
if(TOLVAN_SANITIZE)
  set(tolvan_timeout_factor 3)
else()
  set(tolvan_timeout_factor 1)
endif()
math(EXPR TOLVAN_TEST_TIMEOUT "120 * ${tolvan_timeout_factor}")
math(EXPR TOLVAN_RENDER_TEST_TIMEOUT "600 * ${tolvan_timeout_factor}")
math(EXPR TOLVAN_PEER_TEST_TIMEOUT "300 * ${tolvan_timeout_factor}")

# tolvan_test_timeout(out_var target): the limit of every test of the executable target.
function(tolvan_test_timeout out_var target)
  if(target MATCHES "^render_(TileInvariance|RenderEndToEnd|RenderGolden)_test$")
    set(${out_var} ${TOLVAN_RENDER_TEST_TIMEOUT} PARENT_SCOPE)
  elseif(target MATCHES "^(ipc_|app_program_|plugin_|app_RemoteHostAdapter|installer_(FullInstall|InstalledFilterRun|RealRunnerInstall|InstallVariations|CommandHelper|CommandRunner)_test)")
    set(${out_var} ${TOLVAN_PEER_TEST_TIMEOUT} PARENT_SCOPE)
  else()
    set(${out_var} ${TOLVAN_TEST_TIMEOUT} PARENT_SCOPE)
  endif()
endfunction()

# tolvan_add_tests(dir [library...]): the libraries are linked besides the test support.
function(tolvan_add_tests dir)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/*_test.cpp)
  foreach(test_source ${test_sources})
    get_filename_component(name ${test_source} NAME_WE)
    tolvan_target_name(target ${dir} ${name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE tolvan_testsupport GTest::gmock_main ${ARGN})
    target_compile_definitions(${target} PRIVATE
      TOLVAN_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/${dir}/tests/data")
    tolvan_test_timeout(timeout ${target})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout})
  endforeach()
endfunction()

# tolvan_add_fuzz_replays(dir [library...]): the libraries are linked besides the application core.
function(tolvan_add_fuzz_replays dir)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/fuzz/*_fuzz.cpp)
  foreach(fuzz_source ${fuzz_sources})
    get_filename_component(name ${fuzz_source} NAME_WE)
    tolvan_target_name(target ${dir} ${name})
    add_executable(${target}_replay ${fuzz_source} ${CMAKE_SOURCE_DIR}/testing/fuzz/FuzzReplayMain.cxx)
    target_link_libraries(${target}_replay PRIVATE tolvan_appcore ${ARGN})
    string(REGEX REPLACE "_fuzz$" "" corpus ${name})
    add_test(NAME ${target}_replay
      COMMAND ${target}_replay ${CMAKE_SOURCE_DIR}/${dir}/fuzz/corpus/${corpus})
    set_tests_properties(${target}_replay PROPERTIES TIMEOUT ${TOLVAN_TEST_TIMEOUT})
    # In a fuzzing build, a real libFuzzer binary as well (not run by ctest), run with the leak
    # suppressions of fuzzing (Qt's own leaks, found through the slow unwinder), new inputs
    # going to a scratch folder:
    #   CXX=clang++ cmake -B build-fuzz -DTOLVAN_FUZZERS=ON && cmake --build build-fuzz --target <name>
    #   LSAN_OPTIONS=suppressions=$PWD/testing/fuzz/lsan.supp:fast_unwind_on_malloc=0 \
    #     build-fuzz/[<layer>/]<name> -max_total_time=150 scratch-dir <dir>/fuzz/corpus/<corpus>
    if(TOLVAN_FUZZERS)
      add_executable(${target} ${fuzz_source})
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target} PRIVATE tolvan_appcore ${ARGN})
    endif()
  endforeach()
endfunction()
