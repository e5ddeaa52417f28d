# Dictation from the hotkey, end to end, in the real program; and the screenshots of its pages.
# The model writer comes with the views' tests (views_tests.cmake).
if(TARGET talvora)
  add_executable(talvora_text_window tests/support/text_window_main.cpp)
  target_link_libraries(talvora_text_window PRIVATE PkgConfig::GTK3)
  talvora_warnings(talvora_text_window)
  # The native typing tests type into it as a GTK 3 application.
  add_dependencies(talvora_tests talvora_text_window)
  target_compile_definitions(talvora_tests PRIVATE
    TALVORA_TEXT_WINDOW="$<TARGET_FILE:talvora_text_window>")

  set(TALVORA_E2E_TOOLS
    "TALVORA_WRITE_TEST_MODEL=$<TARGET_FILE:write_test_model>"
    "TALVORA_TEXT_WINDOW=$<TARGET_FILE:talvora_text_window>")
  talvora_e2e_test(dictation_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(screenshots_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(quit_while_transcribing_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(hotkey_pause_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(typing_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(typing_end_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
  talvora_e2e_test(typing_chord_keys_e2e ENVIRONMENT ${TALVORA_E2E_TOOLS})
endif()
