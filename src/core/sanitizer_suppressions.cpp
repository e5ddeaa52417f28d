// The thread sanitizer cannot see how uninstrumented libraries synchronise their own threads, so
// it reports every buffer they hand between them. One line per library, each with its reason.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  // ggml's decoding threads meet at OpenMP barriers, which this sanitizer cannot see (under it,
  // whisper.cpp and ggml are built uninstrumented as shared libraries so that they can be named).
  return "called_from_lib:libwhisper.so\n"
         "called_from_lib:libggml.so\n"
         "called_from_lib:libggml-base.so\n"
         "called_from_lib:libggml-cpu.so\n"
         "called_from_lib:libgomp.so\n"
         // GLib locks with futexes of its own, invisible here (its D-Bus thread serves the
         // Secret Service).
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libsecret-1.so\n"
         // libpulse reuses its memory blocks and creates its mutexes through lock-free atomics of
         // its own: races reported inside it are between its own threads. Its pthread locks stay
         // visible, so our stream callbacks, which run under them, are still checked.
         "race:libpulsecommon-\n";
}
#endif
