#pragma once
// LibreOffice Writer on a text file, with a profile of its own that stores what is typed as it
// is typed, and the answer to its question when that file is saved.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_env.h"

namespace talvora::testing {

// Nothing is corrected or completed as it is typed (straight quotes stay straight, "->" stays, a
// sentence's first letter is not raised).
inline constexpr const char* kLibreOfficeTypedAsIs = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry">
<item oor:path="/org.openoffice.Office.Common/AutoCorrect">
 <prop oor:name="UseReplacementTable" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="TwoCapitalsAtStart" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="CapitalAtStartSentence" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="SetInetAttribute" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="ChangeOrdinalNumber" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="ChangeDash" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="AddNonBreakingSpace" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="ChangeAngleQuotes" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="CorrectAccidentalCapsLock" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="ReplaceSingleQuote" oor:op="fuse"><value>false</value></prop>
 <prop oor:name="ReplaceDoubleQuote" oor:op="fuse"><value>false</value></prop>
</item>
<item oor:path="/org.openoffice.Office.Writer/AutoFunction/Format/ByInput">
 <prop oor:name="Enable" oor:op="fuse"><value>false</value></prop>
</item>
<item oor:path="/org.openoffice.Office.Writer/AutoFunction/Completion">
 <prop oor:name="Enable" oor:op="fuse"><value>false</value></prop>
</item>
</oor:items>
)";

// Writer on `file`, its profile in a folder beside it.
inline std::vector<std::string> libreoffice_writer_command(const std::filesystem::path& file) {
  const auto profile = file.parent_path() / "libreoffice-profile";
  std::filesystem::create_directories(profile / "user");
  std::ofstream(profile / "user" / "registrymodifications.xcu") << kLibreOfficeTypedAsIs;
  return {"soffice",
          "--writer",
          "--norestore",
          "--nologo",
          "-env:UserInstallation=file://" + profile.string(),
          file.string()};
}

// Answers Writer's question, when a text file is saved, whether to keep its format, with its
// default (it does). On a loaded machine Writer was seen to take more than 15 s to ask.
inline void keep_libreoffice_text_format() {
  for (int i = 0; i < 600; ++i) {
    const std::string dialog =
        command_output("xdotool search --name 'Confirm File Format' 2>/dev/null");
    if (!dialog.empty()) {
      command_output("xdotool windowactivate --sync " + dialog.substr(0, dialog.find('\n')) +
                     " key Return 2>/dev/null");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace talvora::testing
