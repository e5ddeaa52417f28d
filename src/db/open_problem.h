#pragma once
// What the user is told while the database cannot be opened: the reason in their words, the
// file's path and what they can do about it.
#include <filesystem>
#include <string>

namespace talvora {

// `error` is the opening's own text (SQLite's, or the system's for the folder).
std::string describe_open_problem(const std::filesystem::path& file, const std::string& error);

}  // namespace talvora
