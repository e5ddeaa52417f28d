# Faults injected into the real components (the database file, the sound server, the Secret
# Service, a full disk, a killed process) and load. The tests run in a mount namespace of their
# own; the child is a small program that runs dictations, a download or the account commands
# in-process, to be killed or started on a bus of its own.
add_executable(talvora_fault_child tests/faults/fault_child.cpp)
target_link_libraries(talvora_fault_child PRIVATE talvora_test_support)
talvora_warnings(talvora_fault_child)

file(GLOB TALVORA_FAULT_TESTS CONFIGURE_DEPENDS tests/faults/*_test.cpp)
add_executable(talvora_fault_tests tests/faults/fault_main.cpp
  tests/faults/private_mount_namespace.cpp ${TALVORA_FAULT_TESTS})
target_link_libraries(talvora_fault_tests PRIVATE talvora_test_support)
target_compile_definitions(talvora_fault_tests PRIVATE
  TALVORA_FAULT_CHILD="$<TARGET_FILE:talvora_fault_child>")
add_dependencies(talvora_fault_tests talvora_fault_child)
talvora_warnings(talvora_fault_tests)
# The sound-server and Secret Service cases start servers of their own; nothing here disturbs
# the shared ones, so the suite runs beside the others. Every one of them starts threads.
gtest_discover_tests(talvora_fault_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native-threads)

# A thousand calls from the page beside a dictation, in the real program under WebKitWebDriver.
if(TARGET talvora)
  talvora_e2e_test(load_e2e)
endif()
