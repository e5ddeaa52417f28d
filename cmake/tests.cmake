find_package(GTest REQUIRED)
include(GoogleTest)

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
# Suites that share the one display, sound server and keyring of the test environment take turns;
# the rest run in parallel.
set(TALVORA_DESKTOP_SUITES
  "Account.*:ApiKeyStore.*:CloudEngine.*:Dictation.*:Microphone.*:Typing.*:HotkeyTest.*:HotkeyEvent.*:GlobalShortcutService.*")
gtest_discover_tests(talvora_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${TALVORA_DESKTOP_SUITES}"
  PROPERTIES LABELS native-desktop RESOURCE_LOCK desktop)
gtest_discover_tests(talvora_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${TALVORA_DESKTOP_SUITES}"
  PROPERTIES LABELS native)

include(cmake/shell_tests.cmake OPTIONAL)
include(cmake/hotkey_tests.cmake OPTIONAL)
include(cmake/views_tests.cmake OPTIONAL)
include(cmake/dictation_e2e.cmake)
