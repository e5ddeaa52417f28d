# whisper.cpp and ggml from the unpacked source (scripts/setup.sh), CPU only, static.
set(TALVORA_WHISPER_SOURCE ${CMAKE_SOURCE_DIR}/third_party/whisper/src)
if(NOT EXISTS ${TALVORA_WHISPER_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR
    "whisper.cpp source not found in ${TALVORA_WHISPER_SOURCE}: run scripts/setup.sh first.")
endif()

# whisper.cpp's own command-line program, for the comparison benchmark only.
option(TALVORA_WHISPER_CLI "Build whisper.cpp's whisper-cli for the benchmark" OFF)

# Static, except under the thread sanitizer: there ggml's own libraries are shared, so that the
# sanitizer can be told to ignore everything they do (see engine_local.cpp).
if(TALVORA_SANITIZE MATCHES "thread")
  set(BUILD_SHARED_LIBS ON CACHE BOOL "" FORCE)
else()
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
endif()
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES ${TALVORA_WHISPER_CLI} CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_OPENCL OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_RPC OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)

# The library is built without the sanitizer flags the top level adds: instrumenting ggml's
# kernels makes decoding many times slower, and its OpenMP worker threads meet at barriers the
# thread sanitizer cannot see. Our own code around it stays instrumented.
# GCC's OpenMP runtime linked into the executables where ggml is static: the program's wait
# policy is set by a constructor that must run before the runtime's own (openmp_wait_policy.cpp),
# which holds only for a runtime inside the executable.
if(NOT BUILD_SHARED_LIBS AND CMAKE_C_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
    OUTPUT_VARIABLE TALVORA_STATIC_GOMP OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(EXISTS "${TALVORA_STATIC_GOMP}")
    set(OpenMP_gomp_LIBRARY "${TALVORA_STATIC_GOMP}" CACHE FILEPATH "GCC's OpenMP runtime" FORCE)
  endif()
endif()

get_directory_property(TALVORA_SAVED_COMPILE_OPTIONS COMPILE_OPTIONS)
get_directory_property(TALVORA_SAVED_LINK_OPTIONS LINK_OPTIONS)
if(TALVORA_SANITIZE OR TALVORA_FUZZ)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
endif()
add_subdirectory(${TALVORA_WHISPER_SOURCE} ${CMAKE_BINARY_DIR}/whisper EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set_directory_properties(PROPERTIES
  COMPILE_OPTIONS "${TALVORA_SAVED_COMPILE_OPTIONS}"
  LINK_OPTIONS "${TALVORA_SAVED_LINK_OPTIONS}")
