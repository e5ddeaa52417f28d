// Timing of 1,000 enabled rules on a 2,000-word transcript: a dictionary where half the rules
// match, one where none do, and the most work that the bound on a rule's result allows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "dictionary/apply_dictionary.h"

namespace {

using talvora::DictEntry;

const char* const kWords[] = {"the",    "function", "returns", "a",      "promise", "use",
                              "effect", "hook",     "state",   "react",  "async",   "await",
                              "commit", "branch",   "merge",   "deploy", "server",  "client"};

constexpr int kRules = 1000;
constexpr int kMatchingRules = kRules / 2;

// 2,000 words; every second word is followed by a phrase that one of the matching rules names,
// in the letter case a speech engine writes ("Term17 Phrase"), so each of those rules matches
// twice. `accented` adds a non-ASCII word now and then, which takes the Unicode path.
std::string transcript(bool accented) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += ' ';
    text += accented && i % 50 == 0 ? "Café" : kWords[(i * 7) % std::size(kWords)];
    if (i % 2 == 0) text += fmt::format(" Term{} Phrase", (i / 2) % kMatchingRules);
  }
  return text;
}

// 1,000 rules, every second one ignoring case; the case-sensitive ones spell their spoken form as
// the transcript does. With `matching`, the first 500 name phrases of the transcript; otherwise
// no rule's spoken form occurs in it.
std::vector<DictEntry> rules(bool matching) {
  std::vector<DictEntry> out;
  for (int i = 0; i < kRules; ++i) {
    DictEntry rule;
    rule.case_sensitive = i % 2 == 0;
    const bool present = matching && i < kMatchingRules;
    // Absent spoken forms share no start with the phrases, as most rules share none with a text.
    const char* format = present ? (rule.case_sensitive ? "Term{} Phrase" : "term{} phrase")
                                 : (rule.case_sensitive ? "Missing{} Form" : "missing{} form");
    rule.spoken = fmt::format(fmt::runtime(format), i);
    rule.replacement = fmt::format("term{}Phrase", i);
    out.push_back(std::move(rule));
  }
  return out;
}

void BM_ApplyDictionary(benchmark::State& state) {
  const bool matching = state.range(0) != 0;
  const bool accented = state.range(1) != 0;
  const std::string text = transcript(accented);
  const auto all = rules(matching);
  for (auto _ : state) benchmark::DoNotOptimize(talvora::apply_dictionary(text, all));
  state.SetLabel(fmt::format("{} rules match, {}", matching ? kMatchingRules : 0,
                             accented ? "with non-ASCII words" : "ASCII"));
}
BENCHMARK(BM_ApplyDictionary)
    ->ArgNames({"matching", "accented"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The most the bound lets 1,000 rules do to the same transcript: the first rule grows the text to
// just under the limit (every space becomes a run of "é"), then every later rule matches every
// one of those characters, ignoring case, so each lower-cases and rewrites the whole text. With
// `abandoned`, every later rule would pass the limit instead ("é" to "éé"), so each builds its
// result up to the limit and gives it up.
void BM_ApplyDictionaryAtTheLimit(benchmark::State& state) {
  const bool abandoned = state.range(0) != 0;
  const std::string text = transcript(false);
  const std::size_t limit = talvora::dictionary_result_limit(text.size());
  std::size_t spaces = 0;
  for (char c : text) spaces += c == ' ' ? 1 : 0;
  const std::size_t run = (limit - (text.size() - spaces)) / spaces / 2;  // "é" is two bytes

  std::vector<DictEntry> all;
  std::string grown_space;
  for (std::size_t i = 0; i < run; ++i) grown_space += "é";
  all.push_back(DictEntry{"", " ", grown_space, true, true, ""});
  for (int i = 1; i < kRules; ++i) {
    const bool upper = i % 2 == 1;
    const std::string spoken = upper ? "é" : "É";
    const std::string replacement = abandoned ? spoken + spoken : upper ? "É" : "é";
    all.push_back(DictEntry{"", spoken, replacement, false, true, ""});
  }
  std::size_t result_bytes = 0;
  for (auto _ : state) {
    const std::string result = talvora::apply_dictionary(text, all);
    result_bytes = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.SetLabel(fmt::format("{}, result {} of {} bytes allowed",
                             abandoned ? "each rule given up at the limit" : "each rule rewrites",
                             result_bytes, limit));
}
BENCHMARK(BM_ApplyDictionaryAtTheLimit)
    ->ArgName("abandoned")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
