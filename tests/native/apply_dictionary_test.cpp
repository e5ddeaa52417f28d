#include "dictionary/apply_dictionary.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

DictEntry exact(std::string spoken, std::string replacement) {
  return DictEntry{"", std::move(spoken), std::move(replacement), true, true, ""};
}

DictEntry any_case(std::string spoken, std::string replacement) {
  return DictEntry{"", std::move(spoken), std::move(replacement), false, true, ""};
}

DictEntry disabled(DictEntry rule) {
  rule.enabled = false;
  return rule;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<DictEntry> rules;
  std::string expected;
};

class ApplyDictionary : public ::testing::TestWithParam<Case> {};

TEST_P(ApplyDictionary, RewritesTheText) {
  const auto& c = GetParam();
  EXPECT_EQ(apply_dictionary(c.text, c.rules), c.expected);
}

const std::string kKelvin = "\u212A";         // 3 bytes, lower-cases to "k"
const std::string kCapitalSharpS = "\u1E9E";  // 3 bytes, lower-cases to "ß" (2 bytes)
const std::string kDottedI = "\u0130";        // lower-cases to "i" + U+0307

INSTANTIATE_TEST_SUITE_P(
    Rules, ApplyDictionary,
    ::testing::Values(
        Case{"EmptyText", "", {any_case("a", "b"), exact("a", "b")}, ""},
        Case{"NoRules", "Hello", {}, "Hello"},
        Case{"SkippedRules",
             "aaa",
             {disabled(exact("a", "b")), exact("", "x"), any_case("", "x")},
             "aaa"},
        Case{"ExactInsideWords",
             "concatenate cat Cat",
             {exact("cat", "dog")},
             "condogenate dog Cat"},
        Case{"LeftmostNonOverlapping", "aaa", {exact("aa", "b")}, "ba"},
        Case{"InsertedTextNotSearchedAgain", "banana", {exact("a", "aa")}, "baanaanaa"},
        Case{"EmptyReplacementDeletes", "um hello um world", {exact("um ", "")}, "hello world"},
        Case{"SpaceIsASpokenForm", "a b", {exact(" ", "_")}, "a_b"},
        Case{"RulesInSequence", "a", {exact("a", "b"), exact("b", "c")}, "c"},
        Case{"RulesInOtherOrder", "a", {exact("b", "c"), exact("a", "b")}, "b"},
        Case{"IgnoringCaseKeepsTheRest",
             "Use Effect and USE EFFECT and use effect",
             {any_case("use effect", "useEffect")},
             "useEffect and useEffect and useEffect"},
        Case{"UpperCaseSpokenForm", "say HeLLo", {any_case("HELLO", "hi")}, "say hi"},
        Case{"ShorterLowerCaseForm",
             "Die STRA" + kCapitalSharpS + "E!",
             {any_case("straße", "Gasse")},
             "Die Gasse!"},
        Case{"KelvinSign", "3" + kKelvin + " " + kKelvin + "x", {any_case("k", "x")}, "3x xx"},
        Case{"KelvinBeforeAndAfterText", "ok" + kKelvin + "ok", {any_case("kok", "_")}, "ok_"},
        Case{"SharpSIsNotDoubleS", "strasse STRASSE", {any_case("straße", "x")}, "strasse STRASSE"},
        Case{"MultiByteExact", "naïve Naïve", {exact("ï", "i")}, "naive Naive"},
        Case{
            "MultiByteIgnoringCase", "ÉCOLE école", {any_case("école", "school")}, "school school"},
        Case{"ExpandingFormMatchedWhole",
             kDottedI + "stanbul",
             {any_case("i\u0307stanbul", "X")},
             "X"},
        Case{"ExpandingFormNeverCutApart", kDottedI + "x", {any_case("i", "y")}, kDottedI + "x"},
        Case{"SigmaStartingAWord", "ΣΟΦΙΑ", {any_case("σ", "s")}, "sΟΦΙΑ"},
        Case{"FinalSigmaIsNotSigma", "ΟΔΟΣ", {any_case("Σ", "s")}, "ΟΔΟΣ"},
        Case{"FinalSigmaSpokenForm", "ΟΔΟΣ οδος", {any_case("ΟΔΟΣ", "road")}, "road road"},
        Case{"IgnoringCaseThenExact",
             "Foo foo",
             {any_case("foo", "bar"), exact("bar", "baz")},
             "baz baz"},
        Case{"IllFormedBytesKept",
             "A\xff"
             "B\xc3 c\xe2\x84",
             {any_case("b", "x")},
             "A\xff"
             "x\xc3 c\xe2\x84"},
        Case{"IllFormedNeverJoinsIntoACharacter",
             "\xc3"
             "\xc3\x89",
             {any_case("\xc3\xa9", "e")},
             "\xc3"
             "e"},
        Case{"IllFormedLoneContinuation",
             "\xa9"
             "ÉA",
             {any_case("éa", "!")},
             "\xa9!"},
        Case{"IllFormedSpokenFormExact",
             "x\xff"
             "y",
             {exact("\xff", "-")},
             "x-y"},
        Case{"IllFormedSpokenFormIgnoringCase",
             "X\xff"
             "Y",
             {any_case("x\xff", "-")},
             "-Y"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvora
