// Writes a generated model file for the end-to-end tests, which put it into the program's data
// folder (created when missing):  write_test_model PATH [random|silent]   (silent by default)
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "support/test_models.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PATH [random|silent]\n", argv[0]);
    return 2;
  }
  const std::string_view kind_name = argc == 3 ? argv[2] : "silent";
  if (kind_name != "random" && kind_name != "silent") {
    std::fprintf(stderr, "unknown model kind: %s\n", argv[2]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const auto kind = kind_name == "random" ? talvora::testing::ModelKind::TinyRandom
                                          : talvora::testing::ModelKind::TinySilent;
  if (!talvora::testing::write_test_model(path, kind)) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
