// The thread sanitizer cannot see how uninstrumented libraries synchronise their own threads and
// would report every buffer they hand between them; only such libraries are named here.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  // whisper.cpp and ggml (built uninstrumented and shared for this): OpenMP barriers, unseen.
  return "called_from_lib:libwhisper.so\n"
         "called_from_lib:libggml.so\n"
         "called_from_lib:libggml-base.so\n"
         "called_from_lib:libggml-cpu.so\n"
         "called_from_lib:libgomp.so\n"
         // GLib and libsecret (the Secret Service's D-Bus thread): futex locks of their own.
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libsecret-1.so\n"
         // libpulse: blocks and mutexes passed between its own threads by its own atomics.
         "race:libpulsecommon-\n";
}
#endif
