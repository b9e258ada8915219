# Helpers that give every target of the suite the same shape: where it lands,
# which precompiled header it uses, how its tests run.

set(VOR_INSTALL_TREE ${CMAKE_BINARY_DIR}/vor)
set(VOR_BIN_DIR ${VOR_INSTALL_TREE}/Bin)
set(VOR_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
set(VOR_TEST_ENV ${CMAKE_SOURCE_DIR}/testing/vor-test-env)

set(VOR_PCH_CORE
  <algorithm> <array> <chrono> <cstdint> <cstring> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector> <fmt/format.h>)
set(VOR_PCH_QT ${VOR_PCH_CORE} <QtCore>)
set(VOR_PCH_WIDGETS ${VOR_PCH_QT} <QtWidgets>)
set(VOR_PCH_TEST ${VOR_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h>)

# One precompiled header per kind, built once by a small target of its own and
# reused by every target of that kind: a header per target cost hundreds of
# megabytes and most of a cold build's system time. Reuse needs the same
# compile options everywhere, which the top-level file keeps uniform (-fPIC
# for all code, no per-target optimisation or language flags); -Winvalid-pch
# says so at once if a target ever drifts.
set(_vor_pch_dir ${CMAKE_BINARY_DIR}/pch)
file(MAKE_DIRECTORY ${_vor_pch_dir})
file(WRITE ${_vor_pch_dir}/pch_anchor.cpp "// Anchor of a shared precompiled header.\n")
function(_vor_pch_provider kind headers libs)
  add_library(vor_pch_${kind} STATIC ${_vor_pch_dir}/pch_anchor.cpp)
  target_link_libraries(vor_pch_${kind} PRIVATE ${libs})
  target_precompile_headers(vor_pch_${kind} PRIVATE ${headers})
endfunction()
_vor_pch_provider(core "${VOR_PCH_CORE}" "fmt::fmt")
_vor_pch_provider(qt "${VOR_PCH_QT}" "fmt::fmt;Qt6::Core")
_vor_pch_provider(widgets "${VOR_PCH_WIDGETS}" "fmt::fmt;Qt6::Core;Qt6::Widgets")
_vor_pch_provider(test "${VOR_PCH_TEST}" "fmt::fmt;GTest::gmock;GTest::gtest")

# vor_use_pch(target core|qt|widgets|test): give a target the shared
# precompiled header of its kind (also for targets made with plain
# add_executable, such as test peers).
function(vor_use_pch name kind)
  target_precompile_headers(${name} REUSE_FROM vor_pch_${kind})
endfunction()

# The precompiled header a target gets (QtCore for QT, QtCore and QtWidgets
# for WIDGETS, the standard library and {fmt} otherwise) and moc when asked.
function(_vor_qt_setup name qt widgets automoc)
  if(widgets)
    vor_use_pch(${name} widgets)
  elseif(qt)
    vor_use_pch(${name} qt)
  else()
    vor_use_pch(${name} core)
  endif()
  if(automoc)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# vor_library(name [QT|WIDGETS] [AUTOMOC] SOURCES ... [LIBS ...])
# QT precompiles QtCore, WIDGETS QtCore and QtWidgets.
# A static library built as one unity translation unit.
function(vor_library name)
  cmake_parse_arguments(A "QT;WIDGETS;AUTOMOC" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} fmt::fmt Threads::Threads)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  _vor_qt_setup(${name} "${A_QT}" "${A_WIDGETS}" "${A_AUTOMOC}")
endfunction()

# vor_shared_library(name SOURCES ... [LIBS ...])
# A shared library delivered for other software: lib<name>.so beside the
# programs in build/vor/Bin, with its version record. The suite's static
# libraries it links are linked into it privately; their symbols stay
# visible, so that a test linking only the shared library reaches the one
# copy of their state that the library uses.
function(vor_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_libraries(${name} PUBLIC fmt::fmt Threads::Threads)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VOR_BIN_DIR}
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0
    DEFINE_SYMBOL "")
  vor_version_info(${name})
  vor_use_pch(${name} core)
  set_property(GLOBAL APPEND PROPERTY VOR_PROGRAMS ${name})
endfunction()

# vor_program(name [QT|WIDGETS] [AUTOMOC] SOURCES ... [LIBS ...])
# An executable that lands in the install-shaped tree build/vor/Bin, with
# SIGPIPE ignored from before its main. WIDGETS marks a program with
# windows: the build lists those in build/testing/window_programs, against
# which the script tests that start every window program check their table.
function(vor_program name)
  cmake_parse_arguments(A "QT;WIDGETS;AUTOMOC" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # vor_program_start (platform/launch): SIGPIPE ignored before main.
  target_link_libraries(${name} PRIVATE vor_program_start ${A_LIBS} fmt::fmt Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VOR_BIN_DIR})
  # Every installed program carries its version record (read by the API
  # library's version members and the About boxes).
  vor_version_info(${name})
  _vor_qt_setup(${name} "${A_QT}" "${A_WIDGETS}" "${A_AUTOMOC}")
  set_property(GLOBAL APPEND PROPERTY VOR_PROGRAMS ${name})
  if(A_WIDGETS)
    set_property(GLOBAL APPEND PROPERTY VOR_WINDOW_PROGRAMS ${name})
  endif()
endfunction()

# Once the whole tree is read: the target vor_programs builds what an
# install holds and nothing else (every vor_program and vor_shared_library,
# which land in build/vor/Bin, and the user guide), for `./vor run`; the
# tests and benchmarks are left to the whole build. Made from the
# registrations, so that a new program is in it without a list to keep.
function(_vor_programs_target)
  get_property(programs GLOBAL PROPERTY VOR_PROGRAMS)
  add_custom_target(vor_programs)
  add_dependencies(vor_programs ${programs})
  if(TARGET user_guide)
    add_dependencies(vor_programs user_guide)
  endif()
  # The file names an install takes from build/vor/Bin, one a line, in
  # build/vor/programs: `./vor setup` refuses an install from a build that
  # lacks any of them.
  set(program_files)
  foreach(program IN LISTS programs)
    list(APPEND program_files "$<TARGET_FILE_NAME:${program}>")
  endforeach()
  list(SORT program_files)
  list(JOIN program_files "\n" program_files)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/vor/programs CONTENT "${program_files}\n")
  get_property(window_programs GLOBAL PROPERTY VOR_WINDOW_PROGRAMS)
  list(SORT window_programs)
  list(JOIN window_programs "\n" listed)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/testing/window_programs CONTENT "${listed}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vor_programs_target)

# Tests that start many programs at once (a whole demo, every program of an
# install) hold this ctest resource lock, so that no two of them run side by
# side: together they would take a busy machine's cores and disk for
# minutes.
set(VOR_WHOLE_SUITE_LOCK vor_whole_suite)

# vor_test(name [BUS] [AUTOMOC] SOURCES ... [LIBS ...] [LABEL label]
#          [SUITE_LABELS filter=label ...] [WHOLE_SUITE filter ...])
# One GoogleTest executable per library or subsystem. Every test case runs as
# its own ctest entry inside testing/vor-test-env, which gives it a fresh
# install folder, machine hive and user hive (and, with BUS, a private session
# bus), so no two tests ever see each other's state. LABEL gives every case a
# ctest label (ctest -L); SUITE_LABELS gives the cases a GoogleTest filter
# picks ("HoxleyRequests.*=hoxley_requests") a label of their own instead.
# WHOLE_SUITE names, by GoogleTest filters, the cases that start many
# programs at once: they keep the executable's label and take the lock
# VOR_WHOLE_SUITE_LOCK. A case whose name begins with "ChildHalf" is the
# child half of a two-process case: the case beside it runs it in a process
# of its own (under a virtual display, to be killed), and it skips when run
# any other way; it is never a ctest entry of its own.
set(VOR_CHILD_HALVES "*.ChildHalf*")

# The GoogleTest filter `filter` without the child halves, in `out`.
function(_vor_without_child_halves filter out)
  if(filter MATCHES "-")
    set(${out} "${filter}:${VOR_CHILD_HALVES}" PARENT_SCOPE)
  else()
    set(${out} "${filter}-${VOR_CHILD_HALVES}" PARENT_SCOPE)
  endif()
endfunction()

function(vor_test name)
  cmake_parse_arguments(A "BUS;AUTOMOC" "TIMEOUT;LABEL" "SOURCES;LIBS;SUITE_LABELS;WHOLE_SUITE" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main fmt::fmt Threads::Threads)
  vor_use_pch(${name} test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VOR_TEST_DIR})
  if(A_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  set(launcher ${VOR_TEST_ENV})
  if(A_BUS)
    list(APPEND launcher --bus)
  endif()
  list(APPEND launcher --bin ${VOR_BIN_DIR} --artifacts ${CMAKE_BINARY_DIR}/test-artifacts --)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  set(environment "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8;LANG=C.UTF-8")
  set(others)
  foreach(entry IN LISTS A_SUITE_LABELS)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} filter)
    math(EXPR after "${eq} + 1")
    string(SUBSTRING "${entry}" ${after} -1 suite_label)
    _vor_without_child_halves("${filter}" listed)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${listed}"
      PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS ${suite_label} ENVIRONMENT "${environment}")
    list(APPEND others "${filter}")
  endforeach()
  set(labels)
  if(A_LABEL)
    set(labels LABELS ${A_LABEL})
  endif()
  foreach(filter IN LISTS A_WHOLE_SUITE)
    _vor_without_child_halves("${filter}" listed)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${listed}"
      PROPERTIES TIMEOUT ${A_TIMEOUT} ${labels} RESOURCE_LOCK ${VOR_WHOLE_SUITE_LOCK}
                 ENVIRONMENT "${environment}")
    list(APPEND others "${filter}")
  endforeach()
  list(APPEND others "${VOR_CHILD_HALVES}")
  list(JOIN others ":" joined)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "-${joined}"
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ${labels}
               ENVIRONMENT "${environment}")
endfunction()

# vor_test_programs(test program ...): the programs and peers the cases of a
# test executable start, built before it. Left out where VOR_TEST_PROGRAMS is
# off (the sanitizer tree, which builds only the programs its chosen cases
# start).
function(vor_test_programs name)
  if(VOR_TEST_PROGRAMS)
    add_dependencies(${name} ${ARGN})
  endif()
endfunction()

# vor_bench(name SOURCES ... [LIBS ...]): a benchmark, built but not run by CI.
function(vor_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vor_bench_main fmt::fmt Threads::Threads)
  vor_use_pch(${name} core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY VOR_BENCHES ${name})
endfunction()

# vor_bench_run(name [BUS] [DEV_LOG] ARGS ...): a test (label perf_paths)
# that runs the benchmark `name` once with ARGS (a short round) in a world of
# its own (testing/vor-test-env: its own hives and, with BUS, its own bus;
# without, no bus at all), and fails when it crashes, when a benchmark of it
# ends in an error, when it leaves anything in its temporary or home folder
# or leaves a process running; with DEV_LOG also when it touches a stand-in
# for the machine's /dev/log (testing/support/bench_smoke.sh). Every
# benchmark program has one.
function(vor_bench_run name)
  cmake_parse_arguments(A "BUS;DEV_LOG" "" "ARGS" ${ARGN})
  set(command ${VOR_TEST_ENV})
  if(A_BUS)
    list(APPEND command --bus)
  endif()
  list(APPEND command --bin ${VOR_BIN_DIR} --artifacts ${CMAKE_BINARY_DIR}/test-artifacts --
       ${CMAKE_SOURCE_DIR}/testing/support/bench_smoke.sh)
  if(A_DEV_LOG)
    list(APPEND command --dev-log)
  endif()
  list(APPEND command $<TARGET_FILE:${name}> ${A_ARGS})
  add_test(NAME BenchmarkRun.${name} COMMAND ${command})
  set_tests_properties(BenchmarkRun.${name} PROPERTIES LABELS perf_paths TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY VOR_BENCH_RUNS ${name})
endfunction()

# Once the whole tree is read: a benchmark program without its smoke run
# would break unseen, so the configuration stops.
function(_vor_check_bench_runs)
  get_property(benches GLOBAL PROPERTY VOR_BENCHES)
  get_property(runs GLOBAL PROPERTY VOR_BENCH_RUNS)
  foreach(bench IN LISTS benches)
    if(NOT bench IN_LIST runs)
      message(FATAL_ERROR "the benchmark ${bench} has no vor_bench_run (its short round in the smoke check)")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vor_check_bench_runs)

# vor_version_info(target [PRODUCT_NAME text] [FILE_DESCRIPTION text]
#                  [ORIGINAL_FILE_NAME text] [INTERNAL_NAME text]
#                  [PRODUCT_VERSION text] [FILE_VERSION text])
# Embeds the version record that platform/sysinfo reads back from a program's
# path (section ".vorversion", format in platform/sysinfo/version_info.h).
# Defaults: both versions the project's, product "Vor", description and
# internal name the target's name, original file name the target's file
# name. For executables and shared libraries: a static library's record
# would only be linked where something refers to it.
function(vor_version_info target)
  set(fields PRODUCT_VERSION PRODUCT_NAME FILE_VERSION FILE_DESCRIPTION ORIGINAL_FILE_NAME INTERNAL_NAME)
  cmake_parse_arguments(A "" "${fields}" "" ${ARGN})
  if(NOT DEFINED A_PRODUCT_VERSION)
    set(A_PRODUCT_VERSION ${CMAKE_PROJECT_VERSION})
  endif()
  if(NOT DEFINED A_FILE_VERSION)
    set(A_FILE_VERSION ${CMAKE_PROJECT_VERSION})
  endif()
  if(NOT DEFINED A_PRODUCT_NAME)
    set(A_PRODUCT_NAME "Vor")
  endif()
  if(NOT DEFINED A_FILE_DESCRIPTION)
    set(A_FILE_DESCRIPTION ${target})
  endif()
  if(NOT DEFINED A_INTERNAL_NAME)
    set(A_INTERNAL_NAME ${target})
  endif()
  if(NOT DEFINED A_ORIGINAL_FILE_NAME)
    set(A_ORIGINAL_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  endif()
  # Adjacent literals, so that a NUL is never read together with a digit
  # after it as one octal escape.
  set(record "\"VORVERSION1\" \"\\0\"")
  foreach(field ProductVersion ProductName FileVersion FileDescription OriginalFileName InternalName)
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" key ${field})
    string(TOUPPER ${key} key)
    set(value "${A_${key}}")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND record "\n    \"${field}\" \"\\0\" \"${value}\" \"\\0\"")
  endforeach()
  string(APPEND record " \"\\0\"")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_vorversion.cpp)
  file(GENERATE OUTPUT ${source} CONTENT
"// Generated by vor_version_info() for ${target}; read by platform/sysinfo.
[[gnu::used, gnu::retain, gnu::section(\".vorversion\")]] static const char kVorVersionRecord[] =
    ${record};
")
  target_sources(${target} PRIVATE ${source})
  set_source_files_properties(${source} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
endfunction()
