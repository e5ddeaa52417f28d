// ggml's OpenMP worker threads wait for work by spinning, by default for long enough that on a
// machine busy with other work (a build beside the dictation) they keep the cores from the threads
// that decode: a transcription took several times longer. Under the passive policy waiting threads
// sleep. The user's own choice of a policy or a spin count stands.
//
// The OpenMP runtime reads its wait policy once, in its own constructor, before `main`. It is
// linked into the executable (cmake/whisper.cmake), so this constructor, with an earlier priority,
// sets the policy before the runtime reads it: no second start of the program is needed, and a
// start through the dynamic loader gets the same policy. Compiled into each executable that wants
// the policy (an archive member nothing references would be dropped).
#include <cstdlib>

namespace {

__attribute__((constructor(101))) void choose_passive_openmp_wait() {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  setenv("OMP_WAIT_POLICY", "passive", 1);
}

}  // namespace
