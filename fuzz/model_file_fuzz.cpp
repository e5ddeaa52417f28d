// The model-file check ahead of whisper.cpp, on damaged model files. Whatever the check accepts
// is handed to whisper.cpp's loader, which must then neither abort, crash nor hang; whatever it
// refuses gets a reason.
//
// The first byte of an input picks its form:
//   even: the rest is the whole file;
//   odd:  the rest damages a complete generated model (see generated_model below): a flags
//         byte (1: cut the file, 2: append what is left after the patches), a 32-bit
//         little-endian length to cut at, then up to eight patches, each a 32-bit offset, a length
//         byte and that many bytes written over the model there.
#include <whisper.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "engine_local/model_file_check.h"
#include "engine_local/model_layout.h"
#include "support/test_models.h"

namespace {

// A read-only stream over bytes in memory.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(char* data, std::size_t size) { setg(data, data, data + size); }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* base = dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr();
    if (offset < eback() - base || offset > egptr() - base) return pos_type(off_type(-1));
    setg(eback(), base + offset, egptr());
    return pos_type(gptr() - eback());
  }
};

// The small silent test model with its vocabulary cut to the first kTokens tokens (the blank
// token among them; the loader adds the rest itself), so that checking it is quick.
constexpr std::int32_t kTokens = 256;

// Built in memory, so the target needs no writable temporary folder.
std::vector<char> generated_model() {
  std::ostringstream out(std::ios::binary);
  if (!talvora::testing::write_test_model(out, talvora::testing::ModelKind::TinySilent)) {
    std::abort();
  }
  const std::string written = std::move(out).str();
  const std::vector<char> full(written.begin(), written.end());

  const std::size_t vocabulary = 4 + sizeof(talvora::ModelHparams) + 8 +
                                 std::size_t{80} * talvora::kMelFftBins * sizeof(float);
  std::int32_t count = 0;
  std::memcpy(&count, full.data() + vocabulary, sizeof count);
  std::size_t at = vocabulary + 4;
  std::size_t kept_end = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    std::memcpy(&length, full.data() + at, sizeof length);
    at += 4 + length;
    if (i + 1 == kTokens) kept_end = at;
  }
  std::vector<char> model(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(kept_end));
  std::memcpy(model.data() + vocabulary, &kTokens, sizeof kTokens);
  model.insert(model.end(), full.begin() + static_cast<std::ptrdiff_t>(at), full.end());
  return model;
}

// Where the mel filters', the tokens' and the tensors' raw values lie in the generated model.
// Damage there leaves a file whose structure the loader has already read once, so only other
// damage is handed to it: a load costs a hundred times more than a check.
std::vector<std::pair<std::size_t, std::size_t>> value_ranges(const std::vector<char>& model) {
  std::size_t at = 4 + sizeof(talvora::ModelHparams);
  const auto i32 = [&] {
    std::int32_t value = 0;
    std::memcpy(&value, model.data() + at, sizeof value);
    at += sizeof value;
    return value;
  };
  const std::int32_t n_mel = i32();
  const std::int32_t n_fft = i32();
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.emplace_back(at, at + static_cast<std::size_t>(n_mel) * n_fft * sizeof(float));
  at = ranges.back().second;
  const std::int32_t tokens = i32();
  for (std::int32_t i = 0; i < tokens; ++i) {
    const auto length = static_cast<std::uint32_t>(i32());
    ranges.emplace_back(at, at + length);
    at += length;
  }
  while (at < model.size()) {
    const std::int32_t n_dims = i32();
    const std::int32_t name_length = i32();
    const std::int32_t type = i32();
    std::size_t elements = 1;
    for (std::int32_t d = 0; d < n_dims; ++d) elements *= static_cast<std::size_t>(i32());
    at += static_cast<std::size_t>(name_length);
    const std::size_t bytes = elements * (type == talvora::kTensorTypeF32 ? 4 : 2);
    ranges.emplace_back(at, at + bytes);
    at += bytes;
  }
  return ranges;
}

bool inside_values(const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                   std::size_t begin, std::size_t end) {
  for (const auto& [first, last] : ranges) {
    if (begin >= first && end <= last) return true;
  }
  return false;
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t left() const { return size_ - at_; }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && at_ < size_; ++i) value |= std::uint32_t{data_[at_++]} << (8 * i);
    return value;
  }
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  const std::uint8_t* take(std::size_t count) {
    const std::uint8_t* start = data_ + at_;
    at_ += std::min(count, left());
    return start;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

enum class Outcome { Refused, Loaded, NotLoaded };

Outcome check_and_load(char* bytes, std::size_t size, bool load = true) {
  MemoryBuffer buffer(bytes, size);
  std::istream in(&buffer);
  const auto checked = talvora::check_model_stream(in, size);
  if (!checked) {
    if (checked.error().empty()) std::abort();
    return Outcome::Refused;
  }
  if (!load) return Outcome::NotLoaded;
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = nullptr;
  try {
    context = whisper_init_from_buffer_with_params_no_state(bytes, size, params);
  } catch (const std::exception&) {
    return Outcome::NotLoaded;  // the engine catches this and answers with its own text
  }
  if (context == nullptr) return Outcome::NotLoaded;
  whisper_free(context);
  return Outcome::Loaded;
}

// The undamaged model must pass and load, or no input would reach the loader.
std::vector<char> loadable_model() {
  std::vector<char> model = generated_model();
  if (check_and_load(model.data(), model.size()) != Outcome::Loaded) std::abort();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("GGML_NO_BACKTRACE", "1", 1);
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<char> model = loadable_model();
  static std::vector<char> work = model;
  static const auto values = value_ranges(model);
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    std::vector<char> file(data + 1, data + size);
    check_and_load(file.data(), file.size());
    return 0;
  }

  Reader input(data + 1, size - 1);
  const std::uint8_t flags = input.u8();
  const std::uint32_t cut = input.u32();
  std::size_t length = (flags & 1) != 0 ? cut % model.size() : model.size();
  struct Patch {
    std::size_t offset;
    std::size_t count;
  };
  std::vector<Patch> patches;
  bool structure_damaged = length != model.size();
  for (int i = 0; i < 8 && input.left() >= 5; ++i) {
    const std::size_t offset = input.u32() % model.size();
    const std::size_t wanted = std::min<std::size_t>(input.u8(), model.size() - offset);
    const std::size_t count = std::min(wanted, input.left());
    const std::uint8_t* bytes = input.take(count);
    const bool changes = std::memcmp(work.data() + offset, bytes, count) != 0;
    structure_damaged =
        structure_damaged || (changes && !inside_values(values, offset, offset + count));
    std::memcpy(work.data() + offset, bytes, count);
    patches.push_back({offset, count});
  }
  std::vector<char> file;
  if ((flags & 2) != 0 && input.left() > 0) {
    const std::size_t extra = input.left();
    file.assign(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(length));
    const std::uint8_t* tail = input.take(extra);
    file.insert(file.end(), tail, tail + extra);
    check_and_load(file.data(), file.size());
  } else {
    check_and_load(work.data(), length, structure_damaged);
  }
  // Put the model back for the next input.
  for (const Patch& patch : patches) {
    std::memcpy(work.data() + patch.offset, model.data() + patch.offset, patch.count);
  }
  return 0;
}
