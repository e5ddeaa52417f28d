# The main page's views in the real program, driven through WebKitWebDriver, with loopback
# services standing in for the account service, the cloud engine and the model repository.
if(TARGET talvora)
  add_executable(write_test_model tests/support/write_test_model_main.cpp)
  target_link_libraries(write_test_model PRIVATE talvora_test_support)
  talvora_warnings(write_test_model)

  talvora_e2e_test(views_e2e TIMEOUT 600 ARGS $<TARGET_FILE:write_test_model>)
endif()
