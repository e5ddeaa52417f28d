# Dictation from the hotkey, end to end, in the real program; and the screenshots of its pages.
# The model writer comes with the views' tests (views_tests.cmake).
if(TARGET talvora)
  add_executable(talvora_text_window tests/support/text_window_main.cpp)
  target_link_libraries(talvora_text_window PRIVATE PkgConfig::GTK3)
  talvora_warnings(talvora_text_window)

  set(TALVORA_E2E_TOOLS
    "TALVORA_WRITE_TEST_MODEL=$<TARGET_FILE:write_test_model>"
    "TALVORA_TEXT_WINDOW=$<TARGET_FILE:talvora_text_window>"
    "TALVORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")

  add_test(NAME dictation_e2e
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-env.sh ${Python3_EXECUTABLE}
            ${CMAKE_SOURCE_DIR}/tests/e2e/dictation_e2e_test.py $<TARGET_FILE:talvora>)
  set_tests_properties(dictation_e2e PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK desktop
    ENVIRONMENT "${TALVORA_E2E_TOOLS}")

  add_test(NAME screenshots_e2e
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-env.sh ${Python3_EXECUTABLE}
            ${CMAKE_SOURCE_DIR}/tests/e2e/screenshots_e2e_test.py $<TARGET_FILE:talvora>)
  set_tests_properties(screenshots_e2e PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK desktop
    ENVIRONMENT "${TALVORA_E2E_TOOLS}")
endif()
