#pragma once
// The application of the benchmarks that run many dictations in-process: a shell that keeps no
// record of events and window requests (so the shell itself does not grow), the state start-up
// registers, the database opened as start-up opens it and a generated model as "ggml-base.en".
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "db/db.h"
#include "support/test_models.h"
#include "support/test_shell.h"
#include "transcribe/transcribe_state.h"

namespace talvora::bench {

class QuietShell : public testing::TestShell {
 public:
  using TestShell::TestShell;
  void emit(const std::string&, const std::string&) override {}
  Result<void> window_op(const std::string&, WindowOp) override { return {}; }
};

// Empty when the model cannot be written or the database cannot be opened.
inline AppHandle open_in_process_app(const std::filesystem::path& data_dir,
                                     testing::ModelKind model) {
  auto shell = std::make_shared<QuietShell>(data_dir);
  shell->state().manage(std::make_shared<Db>());
  shell->state().manage(std::make_shared<TranscribeState>());
  AppHandle app(shell);
  std::filesystem::create_directories(data_dir / "models");
  if (!testing::write_test_model(data_dir / "models" / "ggml-base.en.bin", model) ||
      !init_db(app).ok()) {
    return AppHandle();
  }
  return app;
}

inline double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long total = 0, resident = 0;
  statm >> total >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

}  // namespace talvora::bench
