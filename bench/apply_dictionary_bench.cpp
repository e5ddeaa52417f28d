// Timing of 1,000 enabled rules on a 2,000-word transcript.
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

// 2,000 words and "Use Effect" every 13 words; `accented` adds a non-ASCII word now and then, which
// takes the Unicode path.
std::string transcript(bool accented) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += ' ';
    text += accented && i % 50 == 0 ? "Café" : kWords[(i * 7) % std::size(kWords)];
    if (i % 13 == 0) text = text + " Use Effect";
  }
  return text;
}

// 1,000 rules, half of them ignoring case; a few match the transcript, most match nothing.
std::vector<DictEntry> rules() {
  std::vector<DictEntry> out;
  for (int i = 0; i < 1000; ++i) {
    DictEntry rule;
    rule.case_sensitive = i % 2 == 0;
    if (i % 100 == 0) {
      rule.spoken = i % 200 == 0 ? "use effect" : "async await";
      rule.replacement = i % 200 == 0 ? "useEffect" : "async/await";
    } else {
      rule.spoken = fmt::format("term{} phrase", i);
      rule.replacement = fmt::format("Term{}", i);
    }
    out.push_back(std::move(rule));
  }
  return out;
}

void BM_ApplyDictionary(benchmark::State& state) {
  const std::string text = transcript(state.range(0) != 0);
  const auto all = rules();
  for (auto _ : state) benchmark::DoNotOptimize(talvora::apply_dictionary(text, all));
  state.SetLabel(state.range(0) != 0 ? "with non-ASCII words" : "ASCII");
}
BENCHMARK(BM_ApplyDictionary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
