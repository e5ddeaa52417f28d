#pragma once
// ggml's OpenMP worker threads wait for work by spinning, by default for long enough that on a
// machine busy with other work (a build beside the dictation) they keep the cores from the threads
// that decode: a transcription took several times longer. The OpenMP runtime reads its wait policy
// once, as it is loaded, before `main` runs, so setting it from within is too late.

namespace talvora {

// When the user has chosen no wait policy (nor spin count), starts the program again in place (same
// process, same arguments) with the passive one, under which waiting threads sleep. Returns when
// nothing needs doing or the new start failed. Call it first in `main`, before any thread exists.
void restart_with_passive_openmp_wait(char** argv);

}  // namespace talvora
