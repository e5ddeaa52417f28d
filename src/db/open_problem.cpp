/*
 * Turns the error text of a failed database opening into a message for the user. It looks for
 * known phrases in the error and puts the file's path into the matching message; an unknown error
 * is shown as it is.
 */
#include "db/open_problem.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace talvora {
namespace {

// {} is the file's path.
constexpr char kNotADatabase[] =
    "Talvora cannot open its database: {} is not a database file. Talvora leaves the file "
    "untouched. Move it to another folder or delete it, and Talvora starts with a new database.";
constexpr char kDiskFull[] =
    "Talvora cannot open its database {}: the disk is full. Free some space, and Talvora goes on "
    "by itself.";
constexpr char kNoWriteAccess[] =
    "Talvora cannot open its database {}: it may not write there. Make the folder writable for "
    "your user, and Talvora goes on by itself.";
constexpr char kReadOnlyDisk[] =
    "Talvora cannot open its database {}: the disk is read-only. Make it writable, and Talvora "
    "goes on by itself.";

struct ProblemText {
  std::string_view found;  // part of the opening's error text
  const char* text;
};

// The first phrase found decides, so order matters if an error holds two of them. An error ending
// in "readonly database" gives the no-write-access message. The search is case-sensitive.
constexpr std::array kProblems{
    ProblemText{"file is not a database", kNotADatabase},
    ProblemText{"database or disk is full", kDiskFull},
    ProblemText{"No space left on device", kDiskFull},
    ProblemText{"Permission denied", kNoWriteAccess},
    ProblemText{"readonly database", kNoWriteAccess},
    ProblemText{"Read-only file system", kReadOnlyDisk},
};

}  // namespace

std::string describe_open_problem(const std::filesystem::path& file, const std::string& error) {
  for (const auto& problem : kProblems) {
    if (error.find(problem.found) != std::string::npos) {
      // The format is picked while running, so fmt cannot check it when compiling: each text in
      // the table must hold exactly one {} for the path.
      return fmt::format(fmt::runtime(problem.text), file.string());
    }
  }
  return fmt::format("Talvora cannot open its database {}: {}. It tries again by itself.",
                     file.string(), error);
}

}  // namespace talvora
