// Types its argument into the focused window through the program's typer, as a run of its own
// that a test can end at any moment.
//   talvora_type_text TEXT
#include <cstdio>

#include "inject/inject.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
    return 2;
  }
  auto typed = talvora::inject_text(argv[1]);
  if (!typed.ok()) std::fprintf(stderr, "%s\n", typed.error().c_str());
  return typed.ok() ? 0 : 1;
}
