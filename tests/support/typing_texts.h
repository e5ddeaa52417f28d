#pragma once
// The texts the real-application typing tests type: each kind of character the typer handles
// differently (its own keys, borrowed codes, codes bound anew, characters above U+FFFF).
#include <string>
#include <vector>

#include "inject/inject.h"

namespace talvora::testing {

struct TypingText {
  const char* kind;
  std::string text;
};

inline std::string mixed_typing_text() {
  std::string text =
      "Then call parse(x) -> {a: [1, 2], b: \"q\"}; if (n >= 3 && m != 4) { return a|b ^ c; } "
      "ç ü ß ñ è û Æ ø œ İ Ł ó ź 東京都 大阪 北京 欢迎 😀🎉👍🚀 € £ ¥ ₹ ₩ ";
  while (decode_utf8(text).size() < 600) text += "The quick brown fox jumps over the dog, 42. ";
  return text;
}

inline const std::vector<TypingText>& typing_texts() {
  // The first one fills every spare key code before its end, in a window's first typing.
  static const std::vector<TypingText> all = {
      {"Japanese",
       "今日は天気が良いので、公園へ散歩に行きました。友達と昼ご飯を食べて、とても楽しかったです"
       "。"},
      {"ASCII", "Hello World! Dear Sir: (yes)? #42 & 100%"},
      {"accents, CJK, emoji", "Grüße, naïve café — 東京 😀 ½ € Ωμέγα"},
      {"Cyrillic", "Привет, как дела? Всё хорошо: №5, «ёлка» и Ёж!"},
      {"600 characters mixed", mixed_typing_text()},
  };
  return all;
}

}  // namespace talvora::testing
