# libFuzzer targets, one per reader of outside input; configure with clang and -DTALVORA_FUZZ=ON,
# alone or with -DTALVORA_SANITIZE=address,undefined (CI builds them in its address-sanitizer tree).
# The library gets libFuzzer's coverage instrumentation, which the sanitizer runtimes answer with
# no-ops in the tests that link it too; each target adds libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TALVORA_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
if(TALVORA_SANITIZE AND NOT TALVORA_SANITIZE MATCHES "address")
  message(FATAL_ERROR "TALVORA_FUZZ runs its targets under the address sanitizer: "
    "TALVORA_SANITIZE=${TALVORA_SANITIZE} cannot hold them")
endif()
target_compile_options(talvora_core PRIVATE -fsanitize=fuzzer-no-link)

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

add_custom_target(fuzz_targets)
function(talvora_fuzz_target name)
  add_executable(${name} fuzz/${name}.cpp ${ARGN})
  target_include_directories(${name} PRIVATE tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE talvora_core)
  talvora_warnings(${name})
  add_dependencies(fuzz_targets ${name})
endfunction()

talvora_fuzz_target(apply_dictionary_fuzz)
talvora_fuzz_target(command_args_fuzz tests/support/test_shell.cpp)
talvora_fuzz_target(settings_fuzz)
talvora_fuzz_target(dict_entry_fuzz)
talvora_fuzz_target(cloud_response_fuzz)
talvora_fuzz_target(account_reply_fuzz)
talvora_fuzz_target(command_message_fuzz src/shell/gtk/command_message.cpp)
talvora_fuzz_target(binding_fuzz)
talvora_fuzz_target(page_path_fuzz config/page_server.cpp config/embedded_assets.cpp)
target_link_libraries(page_path_fuzz PRIVATE PkgConfig::BROTLI PkgConfig::BROTLIENC)
talvora_fuzz_target(model_file_fuzz tests/support/test_models.cpp)
