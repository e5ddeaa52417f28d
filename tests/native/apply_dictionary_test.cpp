/*
 * Runs dictionary rules over dictated texts and compares the whole result. Rules apply one after
 * another, each to the text the previous one left, so their order matters. The first suite covers
 * matching, above all where lower-casing changes the number of bytes or where the bytes are not
 * valid UTF-8. The second covers the size limit, which is worked out from the dictated text and
 * makes a rule that would pass it have no effect at all. A last test pins the limit's formula at
 * its turning points.
 */
#include "dictionary/apply_dictionary.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

// Differs from any_case only in the fourth field, which makes the spoken form match byte for byte.
DictEntry exact(std::string spoken, std::string replacement) {
  return DictEntry{"", std::move(spoken), std::move(replacement), true, true, ""};
}

DictEntry any_case(std::string spoken, std::string replacement) {
  return DictEntry{"", std::move(spoken), std::move(replacement), false, true, ""};
}

// Takes the rule by value, so it can wrap exact or any_case directly inside a case table.
DictEntry disabled(DictEntry rule) {
  rule.enabled = false;
  return rule;
}

// The name becomes part of the GoogleTest test name, so it must be unique in its suite and hold
// only letters, digits and underscores.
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

// Ignoring case compares lower-cased text but replaces the original bytes, so positions must be
// mapped back. "ok" + Kelvin + "ok" lowers to "okkok"; "kok" is found from the third letter, which
// is the 3-byte sign, leaving "ok_". A match may not cover half of an expanded character, so "i"
// does not match inside U+0130. A capital sigma ending a word lowers to the final form, which a
// lone sigma does not match, though a whole word does. Stray bytes are copied through and never
// joined to a neighbour.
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

// A rule whose result would pass the limit leaves the text as it was before that rule; the rules
// after it still run. Texts here are long, so a mismatch reports lengths, not the texts.
struct LimitCase {
  const char* name;
  std::string text;
  std::vector<DictEntry> rules;
  std::string expected;
};

// GoogleTest finds this by the parameter's namespace and prints only the name; the texts run to
// megabytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class ApplyDictionaryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ApplyDictionaryLimit, KeepsTheTextWithinTheLimit) {
  const auto& c = GetParam();
  const std::string result = apply_dictionary(c.text, c.rules);
  EXPECT_TRUE(result == c.expected)
      << "got " << result.size() << " bytes, expected " << c.expected.size();
  // The limit comes from the length of the dictated text, not from what earlier rules made of it,
  // so growth cannot build up from rule to rule.
  EXPECT_LE(result.size(), dictionary_result_limit(c.text.size()));
}

// The default filler is 'x' so that rules looking for "a" or "b" find nothing in it.
std::string bytes(std::size_t count, char c = 'x') {
  return std::string(count, c);
}

// The limit of a one-byte text: 8 + 16 KiB.
const std::size_t kOneByteLimit = dictionary_result_limit(1);

// Long enough that 8 times its length passes the absolute limit; one occurrence keeps the case
// quick under the sanitizers, whose substring search checks the rest of the text on every call.
const std::string kLongText = bytes(600 * 1024) + "a";

// Sixteen rules that each double every "a": without the limit, 16 bytes become 1 MiB; with it the
// text stops growing at the last doubling that fits (16 << 10 = 16 KiB).
std::vector<DictEntry> doubling_rules() {
  // The limit for 16 bytes is 8 * 16 + 16384 = 16512. Ten doublings give 16384; the eleventh would
  // give 32768, so it and the five after it change nothing.
  return std::vector<DictEntry>(16, exact("a", "aa"));
}

// Rules that each put in eight copies of the next rule's spoken form: 8^4 bytes fit, 8^5 do not.
std::vector<DictEntry> chained_rules() {
  // From "a", four rules give 4096 times "e". The fifth would make 32768 bytes against a limit of
  // 16392, so no "f" ever appears and the later rules find nothing to replace.
  std::vector<DictEntry> rules;
  for (char c = 'a'; c < 'a' + 16; ++c) {
    rules.push_back(any_case(std::string(1, c), std::string(8, static_cast<char>(c + 1))));
  }
  return rules;
}

// Several cases sit one byte either side of a limit. For "ab" it is 16400: the first rule fills it
// exactly, so turning "b" into "bb" is left out. With 1000 times "a" the limit of 24384 is passed
// partway through the replacements, and the second rule must still find all 1000 letters, so
// nothing half done may remain. The long text is 614401 bytes; its first rule ends one byte over
// the absolute limit and its second exactly on it. A text already above that limit may change but
// not grow.
INSTANTIATE_TEST_SUITE_P(
    Limit, ApplyDictionaryLimit,
    ::testing::Values(
        LimitCase{"ResultAtTheLimitIsKept",
                  "a",
                  {exact("a", bytes(kOneByteLimit))},
                  bytes(kOneByteLimit)},
        LimitCase{"ResultPastTheLimitIsLeftOut",
                  "a",
                  {exact("a", bytes(kOneByteLimit + 1)), exact("a", "b")},
                  "b"},
        LimitCase{"IgnoringCasePastTheLimitIsLeftOut",
                  "A",
                  {any_case("a", bytes(kOneByteLimit + 1)), any_case("a", "b")},
                  "b"},
        LimitCase{"GrowthAddsUpOverRules",
                  "ab",
                  {exact("a", bytes(dictionary_result_limit(2) - 1)), exact("b", "bb")},
                  bytes(dictionary_result_limit(2) - 1) + "b"},
        LimitCase{"PassedAfterManyOccurrences",
                  bytes(1000, 'a'),
                  {exact("a", bytes(100)), exact("a", "b")},
                  bytes(1000, 'b')},
        LimitCase{"DoublingRulesStop", bytes(16, 'a'), doubling_rules(), bytes(16 << 10, 'a')},
        LimitCase{"ChainedRulesStop", "a", chained_rules(), bytes(8 * 8 * 8 * 8, 'e')},
        LimitCase{
            "AbsoluteLimitOnALongText",
            kLongText,
            {exact("a", bytes(kDictionaryMaxBytes - kLongText.size() + 2, 'y')),
             exact("a", bytes(kDictionaryMaxBytes - kLongText.size() + 1, 'y'))},
            bytes(kLongText.size() - 1) + bytes(kDictionaryMaxBytes - kLongText.size() + 1, 'y')},
        LimitCase{"TextAboveTheAbsoluteLimitMayStillChange",
                  bytes(kDictionaryMaxBytes) + "a",
                  {exact("a", "ab"), exact("a", "c")},
                  bytes(kDictionaryMaxBytes) + "c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictionaryResultLimit, GrowsWithTheTextUpToTheAbsoluteLimit) {
  // This is (4194304 - 16384) / 8 = 522240, the longest text whose limit still follows the
  // formula: 8 * 522240 + 16384 is exactly 4 MiB. One byte more is capped there, and a 5 MiB text
  // gets its own length as the limit.
  const std::size_t last_grown = (kDictionaryMaxBytes - kDictionaryGrowthSlack) / 8;
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 16 * 1024},
      {1, 16 * 1024 + 8},
      {last_grown, 4 * 1024 * 1024},
      {last_grown + 1, 4 * 1024 * 1024},
      {5 * 1024 * 1024, 5 * 1024 * 1024},
  };
  for (const auto& [dictated, limit] : cases) {
    EXPECT_EQ(dictionary_result_limit(dictated), limit) << dictated << " bytes dictated";
  }
}

}  // namespace
}  // namespace talvora
