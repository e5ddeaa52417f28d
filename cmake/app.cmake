# The pages, the compiled-in configuration with the embedded page files, the GTK shell and the
# executable.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# npm runs through scripts/with-node.sh, which puts the Node.js that the set-up chose first on PATH.
find_program(BASH_EXECUTABLE bash REQUIRED)
set(TALVORA_NPM ${BASH_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/with-node.sh npm)
find_program(BROTLI_TOOL brotli REQUIRED)

set(TALVORA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# Each build folder gets its own page output, so two build folders never write the same files.
set(TALVORA_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(TALVORA_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/embedded_page_files.cpp)

file(GLOB_RECURSE TALVORA_UI_SOURCES CONFIGURE_DEPENDS
  ${TALVORA_UI_DIR}/src/*.ts ${TALVORA_UI_DIR}/src/*.tsx ${TALVORA_UI_DIR}/src/*.css)
list(FILTER TALVORA_UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$|/src/test/")
list(APPEND TALVORA_UI_SOURCES ${TALVORA_UI_DIR}/index.html ${TALVORA_UI_DIR}/overlay.html
  ${TALVORA_UI_DIR}/vite.config.js ${TALVORA_UI_DIR}/tsconfig.json ${TALVORA_UI_DIR}/package.json)

add_custom_command(
  OUTPUT ${TALVORA_UI_DIR}/node_modules/.lock-stamp
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/install-page-packages.sh
  WORKING_DIRECTORY ${TALVORA_UI_DIR}
  DEPENDS ${TALVORA_UI_DIR}/package-lock.json
  COMMENT "Installing the page build's packages")

add_custom_command(
  OUTPUT ${TALVORA_PAGES_CPP}
  COMMAND ${TALVORA_NPM} run build -- --outDir ${TALVORA_UI_DIST} --emptyOutDir
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/embed_pages.py
          ${TALVORA_UI_DIST} ${BROTLI_TOOL} ${TALVORA_PAGES_CPP}
  WORKING_DIRECTORY ${TALVORA_UI_DIR}
  DEPENDS ${TALVORA_UI_SOURCES} ${TALVORA_UI_DIR}/node_modules/.lock-stamp
          ${CMAKE_SOURCE_DIR}/cmake/embed_pages.py
  COMMENT "Building the pages and embedding them"
  VERBATIM)

# The shell permission catalogue and the per-window command table resolved from it.
set(TALVORA_PERMISSIONS_CPP ${CMAKE_BINARY_DIR}/generated/shell_permission_data.cpp)
add_custom_command(
  OUTPUT ${TALVORA_PERMISSIONS_CPP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/gen_shell_permissions.py
          ${CMAKE_SOURCE_DIR}/config/shell_permissions.json ${TALVORA_PERMISSIONS_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/config/shell_permissions.json
          ${CMAKE_SOURCE_DIR}/cmake/gen_shell_permissions.py
  COMMENT "Resolving the shell permissions"
  VERBATIM)

file(GLOB TALVORA_CONFIG_SOURCES CONFIGURE_DEPENDS config/*.cpp)
add_library(talvora_config STATIC ${TALVORA_CONFIG_SOURCES} ${TALVORA_PAGES_CPP}
  ${TALVORA_PERMISSIONS_CPP})
target_include_directories(talvora_config PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvora_config PUBLIC PkgConfig::BROTLI fmt::fmt nlohmann_json::nlohmann_json)
talvora_warnings(talvora_config)

file(GLOB TALVORA_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
add_library(talvora_shell STATIC ${TALVORA_SHELL_SOURCES})
target_link_libraries(talvora_shell PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT talvora_core talvora_config)
talvora_warnings(talvora_shell)
# Only a build with the tests lets the end-to-end tests slow the pages' scripts down.
if(TALVORA_BUILD_TESTS)
  set_property(SOURCE src/shell/gtk/web_context.cpp APPEND PROPERTY COMPILE_DEFINITIONS TALVORA_TEST_SLOW_PAGES)
endif()

add_executable(talvora src/lib/main.cpp src/lib/run.cpp src/engine_local/openmp_wait_policy.cpp)
target_link_libraries(talvora PRIVATE talvora_shell talvora_core)
talvora_warnings(talvora)
