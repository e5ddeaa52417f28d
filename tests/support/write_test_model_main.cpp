// Writes a generated model file for the end-to-end tests:  write_test_model PATH [random|silent]
#include <cstdio>
#include <string_view>

#include "support/test_models.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [random|silent]\n", argv[0]);
    return 2;
  }
  const bool random = argc > 2 && std::string_view(argv[2]) == "random";
  const auto kind =
      random ? talvora::testing::ModelKind::TinyRandom : talvora::testing::ModelKind::TinySilent;
  return talvora::testing::write_test_model(argv[1], kind) ? 0 : 1;
}
