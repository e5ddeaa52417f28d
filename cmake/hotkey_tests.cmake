# The shell's global-shortcut service is plain Xlib underneath, so the native tests drive the
# real one without the GTK shell.
target_sources(talvora_test_support PRIVATE ${CMAKE_SOURCE_DIR}/src/shell/gtk/global_shortcut_service.cpp)
