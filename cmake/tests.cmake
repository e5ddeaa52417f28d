find_package(GTest REQUIRED)
include(GoogleTest)

# Every ctest run in this build folder ends by failing on a skipped test that
# tests/allowed_skips.txt does not list: a test that did not run did not pass.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
configure_file(cmake/CTestCustom.cmake.in ${CMAKE_BINARY_DIR}/CTestCustom.cmake @ONLY)
# GoogleTest's line for a skipped test, which CTest takes as the skip (gtest_discover_tests sets
# it too); the Python tests print it through tests/e2e/suite.py.
set(TALVORA_SKIP_LINE "\\[  SKIPPED \\]")

add_library(talvora_test_support STATIC tests/support/test_shell.cpp tests/support/test_models.cpp
  tests/support/loopback_http.cpp)
target_include_directories(talvora_test_support PUBLIC tests)
target_link_libraries(talvora_test_support PUBLIC talvora_core GTest::gtest)
talvora_warnings(talvora_test_support)

# Native tests of everything below the GTK shell, in-process through the test shell.
file(GLOB TALVORA_NATIVE_TESTS CONFIGURE_DEPENDS tests/native/*.cpp)
add_executable(talvora_tests ${TALVORA_NATIVE_TESTS})
target_link_libraries(talvora_tests PRIVATE talvora_test_support GTest::gtest_main)
talvora_warnings(talvora_tests)
# A typing run of its own, for the tests that end one mid-typing.
add_executable(talvora_type_text tests/support/type_text_main.cpp)
target_link_libraries(talvora_type_text PRIVATE talvora_core)
talvora_warnings(talvora_type_text)
add_dependencies(talvora_tests talvora_type_text)
target_compile_definitions(talvora_tests PRIVATE
  TALVORA_TYPE_TEXT="$<TARGET_FILE:talvora_type_text>"
  TALVORA_SWING_TEXT="${CMAKE_SOURCE_DIR}/tests/support/TalvoraSwingText.java")
# A GoogleTest filter for whole suites, parameterized ones (Prefix/Suite) among them.
function(talvora_suite_filter out)
  set(patterns "")
  foreach(suite IN LISTS ARGN)
    list(APPEND patterns "${suite}.*" "*/${suite}.*")
  endforeach()
  list(JOIN patterns ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# Suites that share the one display, sound server and keyring of the test environment take turns;
# the rest run in parallel.
talvora_suite_filter(TALVORA_DESKTOP_SUITES Account ApiKeyStore CloudEngine Dictation Microphone
  Typing TypingIntoPrograms TypingTrace TypingKeyboards TypingBorrowedCodes HotkeyTest HotkeyEvent
  GlobalShortcutService)
# Typing into real applications takes them in turns on the display too, but runs once: under the
# sanitizers it would only test the applications' start-up again.
talvora_suite_filter(TALVORA_APP_SUITES TypingIntoApps TypingUnderInputMethods)
# Suites none of whose tests starts a thread, of its own or of a library it drives (every
# pthread_create of a release run logged test by test): the thread sanitizer, which CI gives the
# native tests labelled *threads*, has nothing to check there. Every other native suite, a new one
# too, is labelled as starting threads.
talvora_suite_filter(TALVORA_THREADLESS_SUITES ApiBaseUrl ApplyDictionary ApplyDictionaryLimit
  CaptureConversion CommandTable DecodeUtf8 DictEntryReader DictEntryReaderForms
  DictionaryResultLimit Duration EncodeWav HttpStatus JsonMessages ParseBinding Resample
  ResampleLength ResampleStream Silence SettingsFromValue SettingsRecord TimeStamp
  Utf8 Uuid WordCount)
talvora_suite_filter(TALVORA_DESKTOP_THREADLESS_SUITES HotkeyEvent GlobalShortcutService)
# Those suites run once more with every thread start refused, so that none of them begins to
# start threads unseen by the thread sanitizer (a preloaded library; the sanitizers' own runtimes
# come first in their builds, which leave this out).
if(NOT TALVORA_SANITIZE)
  add_library(talvora_thread_refusal MODULE tests/support/thread_refusal.cpp)
  talvora_warnings(talvora_thread_refusal)
  add_test(NAME threadless_suites
    COMMAND env LD_PRELOAD=$<TARGET_FILE:talvora_thread_refusal> $<TARGET_FILE:talvora_tests>
            "--gtest_filter=${TALVORA_THREADLESS_SUITES}:${TALVORA_DESKTOP_THREADLESS_SUITES}")
  set_tests_properties(threadless_suites PROPERTIES LABELS ci TIMEOUT 300 RESOURCE_LOCK desktop)
endif()

function(talvora_native_suites filter)
  gtest_discover_tests(talvora_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" PROPERTIES ${ARGN})
endfunction()
talvora_native_suites("${TALVORA_DESKTOP_SUITES}-${TALVORA_DESKTOP_THREADLESS_SUITES}"
  LABELS native-desktop-threads RESOURCE_LOCK desktop)
talvora_native_suites("${TALVORA_DESKTOP_THREADLESS_SUITES}" LABELS native-desktop RESOURCE_LOCK desktop)
talvora_native_suites("${TALVORA_APP_SUITES}" LABELS desktop-apps RESOURCE_LOCK desktop)
talvora_native_suites("${TALVORA_THREADLESS_SUITES}" LABELS native)
talvora_native_suites("-${TALVORA_DESKTOP_SUITES}:${TALVORA_APP_SUITES}:${TALVORA_THREADLESS_SUITES}"
  LABELS native-threads)

# That skip check, run by real ctest on a small project of its own with a real GoogleTest skip.
add_test(NAME skip_check COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ci/skip_check_test.py
  $<TARGET_FILE:talvora_tests>)
set_tests_properties(skip_check PROPERTIES LABELS ci TIMEOUT 300
  SKIP_REGULAR_EXPRESSION "${TALVORA_SKIP_LINE}")
# Every Python suite ends through the helper that prints its skips for CTest.
add_test(NAME suites_finish COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ci/suites_finish_test.py)
set_tests_properties(suites_finish PROPERTIES LABELS ci TIMEOUT 60
  SKIP_REGULAR_EXPRESSION "${TALVORA_SKIP_LINE}")
# The Node.js versions the set-up takes for the page tools.
add_test(NAME node_accepted COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ci/node_accepted_test.py)
set_tests_properties(node_accepted PROPERTIES LABELS ci TIMEOUT 60
  SKIP_REGULAR_EXPRESSION "${TALVORA_SKIP_LINE}")
# Which folder may include which, and no loops among the folders or the page modules.
add_test(NAME check_layers COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ci/check_layers_test.py)
set_tests_properties(check_layers PROPERTIES LABELS ci TIMEOUT 60
  SKIP_REGULAR_EXPRESSION "${TALVORA_SKIP_LINE}")

# An end-to-end test: tests/e2e/NAME_test.py drives the real program (and ARGS) inside a test
# environment of its own, even when ctest itself runs inside one: a window manager, keymap or grab
# left behind by an earlier test on a shared display must not decide the next one. They still
# take turns with the suites that use the shared display: on two cores beside those (the busy
# typing target's test among them) the web view's page was declared hung.
function(talvora_e2e_test name)
  cmake_parse_arguments(E2E "" "TIMEOUT" "ARGS;ENVIRONMENT" ${ARGN})
  if(NOT E2E_TIMEOUT)
    set(E2E_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
    COMMAND env -u TALVORA_TEST_ENV_INNER -u TALVORA_TEST_ENV_PHASE
            ${CMAKE_SOURCE_DIR}/scripts/with-test-env.sh ${Python3_EXECUTABLE}
            ${CMAKE_SOURCE_DIR}/tests/e2e/${name}_test.py $<TARGET_FILE:talvora> ${E2E_ARGS})
  set(environment "TALVORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output" ${E2E_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${E2E_TIMEOUT} RESOURCE_LOCK desktop
    ENVIRONMENT "${environment}" SKIP_REGULAR_EXPRESSION "${TALVORA_SKIP_LINE}")
endfunction()

include(cmake/fault_tests.cmake)
include(cmake/shell_tests.cmake OPTIONAL)
include(cmake/hotkey_tests.cmake OPTIONAL)
include(cmake/views_tests.cmake OPTIONAL)
include(cmake/dictation_e2e.cmake)

foreach(target talvora_test_support talvora_tests talvora_fault_child talvora_fault_tests
    talvora_shell_tests write_test_model talvora_text_window)
  if(TARGET ${target})
    talvora_test_sources(${target})
  endif()
endforeach()
