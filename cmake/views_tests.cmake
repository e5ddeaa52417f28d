# The main page's views in the real program, driven through WebKitWebDriver, with loopback
# services standing in for the account service, the cloud engine and the model repository.
if(TARGET talvora)
  add_executable(write_test_model tests/support/write_test_model_main.cpp)
  target_link_libraries(write_test_model PRIVATE talvora_test_support)
  talvora_warnings(write_test_model)

  add_test(NAME views_e2e
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-env.sh ${Python3_EXECUTABLE}
            ${CMAKE_SOURCE_DIR}/tests/e2e/views_e2e_test.py $<TARGET_FILE:talvora>
            $<TARGET_FILE:write_test_model>)
  set_tests_properties(views_e2e PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK desktop
    ENVIRONMENT "TALVORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
endif()
