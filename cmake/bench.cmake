# ---- history, statistics and dictionary
find_package(benchmark REQUIRED)
foreach(bench history_bench apply_dictionary_bench)
  add_executable(${bench} bench/${bench}.cpp)
  target_link_libraries(${bench} PRIVATE talvora_core benchmark::benchmark)
  talvora_warnings(${bench})
endforeach()

# ---- local engine against whisper.cpp's command-line program (needs -DTALVORA_WHISPER_CLI=ON)
if(TARGET talvora_test_support)
  # With the program's wait policy (compiled in as the program has it).
  add_executable(engine_local_bench bench/engine_local_bench.cpp src/engine_local/openmp_wait_policy.cpp)
  target_link_libraries(engine_local_bench PRIVATE talvora_test_support)
  talvora_warnings(engine_local_bench)
  if(TARGET whisper-cli)
    add_dependencies(engine_local_bench whisper-cli)
    target_compile_definitions(engine_local_bench PRIVATE
      TALVORA_WHISPER_CLI_PATH="$<TARGET_FILE:whisper-cli>")
  endif()
endif()

# ---- printed benchmarks on the test support (run those that need the desktop inside with-test-env):
# the dictation path (microphone start, typing, resampling); typing speed into a real client;
# model download against curl from a loopback server; many dictations in one process (rows
# stored, resident memory); long recordings (CPU per second, lost samples, ending at every length);
# resident memory after a long local dictation; memory and descriptors over many typings into a
# window with IBus's module
if(TARGET talvora_test_support)
  foreach(bench pipeline_bench model_download_bench dictation_load_bench recording_bench
      typing_bench long_dictation_memory_bench ibus_watch_memory_bench)
    add_executable(${bench} bench/${bench}.cpp)
    target_link_libraries(${bench} PRIVATE talvora_test_support)
    talvora_warnings(${bench})
  endforeach()
endif()

# ---- the shell against a floor: a bare window with one web view (bench/shell_bench.py drives both)
if(TARGET talvora)
  add_executable(webview_floor bench/webview_floor.c)
  target_link_libraries(webview_floor PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
  talvora_warnings(webview_floor)
endif()
