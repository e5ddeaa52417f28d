// The thread sanitizer cannot see how uninstrumented libraries synchronise their own threads, so
// it reports every buffer they hand between them. It is told to ignore what these libraries do:
// ggml's decoding threads meet at OpenMP barriers (under this sanitizer whisper.cpp and ggml are
// built as shared libraries for this), GLib's D-Bus worker thread serves the Secret Service, and
// libpulse's threaded main loop delivers the microphone's samples (it hands our stream object to
// its callback thread under its own lock, invisible here).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libwhisper.so\n"
         "called_from_lib:libggml.so\n"
         "called_from_lib:libggml-base.so\n"
         "called_from_lib:libggml-cpu.so\n"
         "called_from_lib:libgomp.so\n"
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libsecret-1.so\n"
         "called_from_lib:libpulse.so\n"
         "called_from_lib:libpulsecommon-16.1.so\n"
         "race:audio_pulse.cpp\n";
}
#endif
