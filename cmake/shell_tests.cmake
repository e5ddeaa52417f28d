# Tests of the compiled-in configuration, the page server and the real program under a display.
if(TARGET talvora_config)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  file(GLOB TALVORA_SHELL_TESTS CONFIGURE_DEPENDS tests/shell/*.cpp)
  add_executable(talvora_shell_tests ${TALVORA_SHELL_TESTS})
  target_link_libraries(talvora_shell_tests PRIVATE talvora_config PkgConfig::BROTLIENC GTest::gtest_main)
  if(TARGET talvora_shell)
    target_link_libraries(talvora_shell_tests PRIVATE talvora_shell)
  endif()
  talvora_warnings(talvora_shell_tests)
  gtest_discover_tests(talvora_shell_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS shell)
endif()

if(TARGET talvora)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME shell_without_display
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/no_display_test.py $<TARGET_FILE:talvora>)
  set_tests_properties(shell_without_display PROPERTIES LABELS shell TIMEOUT 60)
  add_test(NAME openmp_wait_policy
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/openmp_wait_policy_test.py $<TARGET_FILE:talvora>)
  set_tests_properties(openmp_wait_policy PROPERTIES LABELS shell TIMEOUT 60)

  # The real program driven through WebKitWebDriver inside the test environment.
  talvora_e2e_test(shell_e2e)

  # Moving and resizing the frameless main window with real pointer events.
  talvora_e2e_test(window_frame_e2e)

  # Both windows as the X server and the window manager see them.
  talvora_e2e_test(window_definitions_e2e)

  # Closing the main window ends the program; local storage survives an orderly end.
  talvora_e2e_test(program_end_e2e)
endif()
