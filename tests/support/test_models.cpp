/*
 * Generates a synthetic model file: hyperparameters, a mel filter table and a vocabulary, then
 * each tensor that model_tensors() lists for those hyperparameters. Kinds other than TinyRandom
 * get decoder values that fix the output whatever the input. The noise starts from a constant
 * seed, so a kind gives the same values on each run. All output passes through ModelWriter, and
 * errors are read from the stream's state at the end.
 */
#include "support/test_models.h"

#include <fmt/format.h>
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine_local/model_layout.h"

namespace talvora::testing {
namespace {

// English-only vocabulary: the file lists the ordinary tokens, the loader adds the special ones.
constexpr std::int32_t kVocabSize = 51864;
// Ids from here to kVocabSize - 1, 1608 of them, have no text in the file.
constexpr std::int32_t kFileTokens = 50256;
constexpr std::int32_t kEmptyToken = 1;
constexpr std::int32_t kBlankToken = 220;
constexpr std::int32_t kLastTimestampToken = kVocabSize - 1;  // <|30.00|>

ModelHparams hparams_for(ModelKind kind) {
  const bool full_size = kind == ModelKind::TinyEnSizeSilent;
  const std::int32_t state = full_size ? 384 : 64;
  const std::int32_t heads = full_size ? 6 : 1;
  const std::int32_t layers = full_size ? 4 : 1;
  // Filled by position, so the order must match the fields of ModelHparams. Both sizes keep 64
  // state values per head: 384 / 6 and 64 / 1.
  return ModelHparams{kVocabSize, 1500, state, heads, layers, 448, state, heads, layers, 80, 1};
}

// A fast deterministic generator: the same file on every run.
class Noise {
 public:
  float next(float scale) {
    // Xorshift steps: the state must never be 0, since 0 would stay 0.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The top 53 bits fill a double's precision, giving 0 up to 1, then stretched to -scale up to
    // scale: 0.75 with scale 0.02 becomes 0.01.
    const double unit = static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53);
    return static_cast<float>((unit * 2.0 - 1.0) * scale);
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

class ModelWriter {
 public:
  explicit ModelWriter(std::ostream& out) : out_(out) {}
  bool ok() const { return static_cast<bool>(out_); }

  // Writes the value's bytes as they lie in memory, so the type of the argument sets the field's
  // width; callers cast where it matters.
  template <class T>
  void put(T value) {
    out_.write(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  void put_bytes(const std::string& bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void put_values(const std::vector<float>& values, std::int32_t type) {
    if (type == kTensorTypeF32) {
      out_.write(reinterpret_cast<const char*>(values.data()),
                 static_cast<std::streamsize>(values.size() * sizeof(float)));
      return;
    }
    // Any type other than F32 is written as 16-bit floats.
    std::vector<ggml_fp16_t> halves(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) halves[i] = ggml_fp32_to_fp16(values[i]);
    out_.write(reinterpret_cast<const char*>(halves.data()),
               static_cast<std::streamsize>(halves.size() * sizeof(ggml_fp16_t)));
  }

 private:
  std::ostream& out_;
};

std::string token_text(std::int32_t id) {
  if (id == kEmptyToken) return "";
  if (id == kBlankToken) return " ";
  return fmt::format(" w{}", id);
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Values of one tensor. Layer norms start at 1 and biases at 0, other weights are small noise.
std::vector<float> tensor_values(const TensorLayout& tensor, const ModelHparams& h, bool silent,
                                 Noise& noise) {
  std::vector<float> values(static_cast<std::size_t>(tensor.element_count()), 0.0f);
  const bool is_norm = tensor.name.find("ln") != std::string::npos;
  // The silent cases come before the general rules, which would set this weight to 1. Zeros here
  // cancel the input, leaving only the bias.
  if (silent && tensor.name == "decoder.ln.weight") return values;
  if (silent && tensor.name == "decoder.ln.bias") {
    values[0] = 1.0f;  // the final hidden state is this vector whatever the input
    return values;
  }
  if (silent && tensor.name == "decoder.token_embedding.weight") {
    // Logits are then column 0 of the embeddings: the empty token first, then <|30.00|>, which
    // ends the window at once.
    values[static_cast<std::size_t>(kEmptyToken) * h.n_text_state] = 25.0f;
    // Each token has a row of n_text_state values, so the product is the index of its column 0:
    // 51863 * 64 = 3319232 in the small model. Other tokens keep 0.
    values[static_cast<std::size_t>(kLastTimestampToken) * h.n_text_state] = 40.0f;
    return values;
  }
  if (is_norm && ends_with(tensor.name, ".weight")) {
    std::fill(values.begin(), values.end(), 1.0f);
    return values;
  }
  if (ends_with(tensor.name, ".bias")) return values;
  // Larger first dimensions get smaller weights: 64 gives 0.125.
  const float scale = 1.0f / std::sqrt(static_cast<float>(tensor.shape[0]));
  for (auto& value : values) value = noise.next(scale);
  return values;
}

void write_header(ModelWriter& out, const ModelHparams& h) {
  out.put(kModelFileMagic);
  out.put(h);
  // Repeated on purpose although h holds it too: here it is the filter table's first dimension.
  out.put(h.n_mels);
  out.put(kMelFftBins);
  Noise noise;
  for (std::int32_t i = 0; i < h.n_mels * kMelFftBins; ++i) out.put(std::abs(noise.next(0.02f)));
  out.put(kFileTokens);
  for (std::int32_t id = 0; id < kFileTokens; ++id) {
    const std::string text = token_text(id);
    // Texts are length-prefixed, so the empty token is just a length of 0.
    out.put(static_cast<std::uint32_t>(text.size()));
    out.put_bytes(text);
  }
}

// The name's length comes before the type and dimensions, but its bytes follow them. No data size
// is written, so it has to follow from the dimensions and type.
void write_tensor(ModelWriter& out, const TensorLayout& tensor, const std::vector<float>& values) {
  out.put(static_cast<std::int32_t>(tensor.n_dims));
  out.put(static_cast<std::int32_t>(tensor.name.size()));
  out.put(tensor.type);
  for (int d = 0; d < tensor.n_dims; ++d) out.put(static_cast<std::int32_t>(tensor.shape[d]));
  out.put_bytes(tensor.name);
  out.put_values(values, tensor.type);
}

}  // namespace

bool write_test_model(std::ostream& stream, ModelKind kind) {
  const ModelHparams h = hparams_for(kind);
  const bool silent = kind != ModelKind::TinyRandom;
  ModelWriter out(stream);
  if (!out.ok()) return false;
  write_header(out, h);
  // One generator runs through all tensors, so changing their order or sizes changes the values of
  // those after.
  Noise noise;
  for (const auto& tensor : model_tensors(h)) {
    write_tensor(out, tensor, tensor_values(tensor, h, silent, noise));
  }
  return out.ok();
}

bool write_test_model(const std::filesystem::path& path, ModelKind kind) {
  std::ofstream file(path, std::ios::binary);
  // Flushing here makes a failed late write show in the result; the destructor would drop it.
  return file && write_test_model(file, kind) && file.flush();
}

}  // namespace talvora::testing
