# libFuzzer targets; configure with clang and -DTALVORA_FUZZ=ON.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TALVORA_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

# The dictionary rules on arbitrary bytes. Built from the function's own source so that the
# sanitizers and the fuzzer's coverage reach it without rebuilding the whole core.
add_executable(apply_dictionary_fuzz
  fuzz/apply_dictionary_fuzz.cpp src/dictionary/apply_dictionary.cpp)
target_include_directories(apply_dictionary_fuzz PRIVATE src ${CMAKE_SOURCE_DIR})
target_compile_options(apply_dictionary_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(apply_dictionary_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(apply_dictionary_fuzz PRIVATE ICU::uc nlohmann_json::nlohmann_json)
talvora_warnings(apply_dictionary_fuzz)
