#pragma once
// A file's whole content as a test reads back what an application wrote into it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

namespace talvora::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file holds `expected` (or the time is up) and gives what it holds.
// The file's text once it is one of `expected`, or as it is when `timeout` has passed.
inline std::string wait_for_file_text(const std::filesystem::path& path,
                                      std::initializer_list<std::string> expected,
                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto arrived = [&](const std::string& text) {
    return std::find(expected.begin(), expected.end(), text) != expected.end();
  };
  std::string text = file_text(path);
  while (!arrived(text) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = file_text(path);
  }
  return text;
}

inline std::string wait_for_file_text(const std::filesystem::path& path,
                                      const std::string& expected,
                                      std::chrono::milliseconds timeout) {
  return wait_for_file_text(path, {expected}, timeout);
}

}  // namespace talvora::testing
