find_package(GTest REQUIRED)
include(GoogleTest)

add_library(talvora_test_support STATIC tests/support/test_shell.cpp)
target_include_directories(talvora_test_support PUBLIC tests)
target_link_libraries(talvora_test_support PUBLIC talvora_core GTest::gtest)
talvora_warnings(talvora_test_support)

# Native tests of everything below the GTK shell, in-process through the test shell.
file(GLOB TALVORA_NATIVE_TESTS CONFIGURE_DEPENDS tests/native/*.cpp)
add_executable(talvora_tests ${TALVORA_NATIVE_TESTS})
target_link_libraries(talvora_tests PRIVATE talvora_test_support GTest::gtest_main)
talvora_warnings(talvora_tests)
gtest_discover_tests(talvora_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native)

include(cmake/shell_tests.cmake OPTIONAL)
