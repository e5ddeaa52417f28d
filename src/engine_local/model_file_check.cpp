/*
 * Walks a whisper.cpp model file from front to back, without loading it, and refuses it at the
 * first departure from the expected layout. One reader passes through the magic, header, mel
 * filters, vocabulary and tensor records, each check starting where the one before it stopped, so
 * their order is the file's order. The header is judged first because the later sizes and the list
 * of expected tensors derive from it. Filter and tensor data are skipped by length, so their
 * values are not examined.
 */
#include "engine_local/model_file_check.h"

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <string>
#include <system_error>

#include "engine_local/model_layout.h"

namespace talvora {
namespace {

// The values every published model shares; others are refused rather than trusted.
constexpr std::int32_t kMinVocab = 51864;
constexpr std::int32_t kMaxVocab = 51866;
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMaxState = 4096;
constexpr std::int32_t kMaxHeads = 64;
constexpr std::int32_t kMaxLayers = 64;
// Bounds the name buffer allocated before the name is read.
constexpr std::int32_t kMaxTensorNameLength = 256;
constexpr std::int64_t kMaxTensorElements = INT32_MAX;  // the loader counts elements in 32 bits

// Reads little-endian values while keeping track of how much of the file is left.
class FileReader {
 public:
  // `size` must be the number of bytes from the stream's current position to its end. The stream
  // is borrowed and must outlive the reader.
  FileReader(std::istream& in, std::uint64_t size) : in_(in), size_(size) {}

  // Cannot wrap below zero: the position moves only after a count has been compared with what is
  // left.
  std::uint64_t remaining() const { return size_ - position_; }
  bool at_end() const { return position_ == size_; }

  bool read_bytes(void* out, std::uint64_t count) {
    // Comparing with the remainder avoids adding an untrusted count to the position, a sum that
    // could overflow.
    if (count > remaining()) return false;
    if (!in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count))) return false;
    position_ += count;
    return true;
  }
  template <class T>
  bool read(T& value) {
    // Copies raw bytes into the value, so T must be trivially copyable and the host little-endian.
    return read_bytes(&value, sizeof(T));
  }
  bool skip(std::uint64_t count) {
    if (count > remaining()) return false;
    // A seek past the end of a file can succeed, so the comparison above, not this call, is what
    // detects missing data.
    if (!in_.seekg(static_cast<std::streamoff>(count), std::ios::cur)) return false;
    position_ += count;
    return true;
  }

 private:
  std::istream& in_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

Error fail(std::string what) {
  return make_error(std::move(what));
}

bool in_range(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}

Result<void> check_hparams(const ModelHparams& h) {
  if (!in_range(h.n_vocab, kMinVocab, kMaxVocab)) return fail("unexpected vocabulary size");
  if (h.n_audio_ctx != kAudioCtx || h.n_text_ctx != kTextCtx) return fail("unexpected context");
  if (h.n_audio_state != h.n_text_state || !in_range(h.n_audio_state, 1, kMaxState)) {
    return fail("unexpected state size");
  }
  for (const std::int32_t heads : {h.n_audio_head, h.n_text_head}) {
    // The range test runs first and keeps a zero out of the division. The state must split evenly:
    // 512 with 8 heads gives 64 each, while 512 with 7 is refused.
    if (!in_range(heads, 1, kMaxHeads) || h.n_audio_state % heads != 0) {
      return fail("unexpected head count");
    }
  }
  if (!in_range(h.n_audio_layer, 1, kMaxLayers) || !in_range(h.n_text_layer, 1, kMaxLayers)) {
    return fail("unexpected layer count");
  }
  if (h.n_mels != 80 && h.n_mels != 128) return fail("unexpected mel count");
  if (h.ftype != 0 && h.ftype != 1) return fail("unsupported ftype");
  return {};
}

Result<void> check_mel_filters(FileReader& in, const ModelHparams& h) {
  std::int32_t n_mel = 0;
  std::int32_t n_fft = 0;
  if (!in.read(n_mel) || !in.read(n_fft)) return fail("truncated mel filters");
  if (n_mel != h.n_mels || n_fft != kMelFftBins) return fail("unexpected mel filter shape");
  // The cast makes the whole product 64-bit, and both counts have already been matched with known
  // values.
  if (!in.skip(static_cast<std::uint64_t>(n_mel) * n_fft * sizeof(float))) {
    return fail("truncated mel filters");
  }
  return {};
}

Result<void> check_vocabulary(FileReader& in, const ModelHparams& h) {
  std::int32_t count = 0;
  if (!in.read(count)) return fail("truncated vocabulary");
  // The file may list fewer tokens than the header's vocabulary size, but not more and not none.
  if (!in_range(count, 1, h.n_vocab)) return fail("unexpected vocabulary count");
  bool has_space = false;
  std::string token;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    // The length is compared with the rest of the file before the buffer grows, so a corrupt
    // length near 4 GiB in a small file causes no huge allocation. Zero is accepted as an empty
    // token.
    if (!in.read(length) || length > in.remaining()) return fail("truncated vocabulary");
    token.resize(length);
    if (!in.read_bytes(token.data(), length)) return fail("truncated vocabulary");
    has_space = has_space || token == " ";
  }
  // Decoding looks the blank token up unconditionally.
  if (!has_space) return fail("vocabulary without the blank token");
  return {};
}

// Reads one record: dimension count, name length, type, extents, name, then data. A match is
// removed from `expected`, which leaves there the tensors still to come.
Result<void> check_tensor(FileReader& in, std::map<std::string, TensorLayout>& expected) {
  std::int32_t n_dims = 0;
  std::int32_t name_length = 0;
  std::int32_t type = 0;
  if (!in.read(n_dims) || !in.read(name_length) || !in.read(type)) {
    return fail("truncated tensor header");
  }
  if (!in_range(n_dims, 1, 3) || !in_range(name_length, 1, kMaxTensorNameLength)) {
    return fail("bad tensor header");
  }
  // Unused dimensions stay 1, so a one-dimensional tensor of 512 is compared as {512, 1, 1}.
  std::array<std::int64_t, 3> shape{1, 1, 1};
  for (std::int32_t d = 0; d < n_dims; ++d) {
    std::int32_t extent = 0;
    if (!in.read(extent)) return fail("truncated tensor header");
    if (extent < 1) return fail("bad tensor shape");
    shape[d] = extent;
  }
  std::string name(static_cast<std::size_t>(name_length), '\0');
  if (!in.read_bytes(name.data(), name.size())) return fail("truncated tensor name");
  const auto found = expected.find(name);
  // Catches repeats as well as unknown names, since a tensor seen before is no longer in the map.
  if (found == expected.end()) return fail(fmt::format("unexpected tensor {}", name));
  const TensorLayout& layout = found->second;
  if (shape != layout.shape || type != layout.type) {
    return fail(fmt::format("tensor {} has the wrong shape or type", name));
  }
  if (layout.element_count() > kMaxTensorElements) return fail("tensor too large");
  // The expected byte count can stand for the file's own, because shape and type have just been
  // found equal.
  if (!in.skip(static_cast<std::uint64_t>(layout.byte_count()))) {
    return fail(fmt::format("tensor {} is truncated", name));
  }
  // Must come last: `layout` refers into this map entry and dies with it.
  expected.erase(found);
  return {};
}

Result<void> check_tensors(FileReader& in, const ModelHparams& h) {
  std::map<std::string, TensorLayout> expected;
  for (auto& tensor : model_tensors(h)) {
    // Copied first, because the move on the next line may empty the tensor's own name.
    std::string name = tensor.name;
    expected.emplace(std::move(name), std::move(tensor));
  }
  // The loader reads records until the end of the file: nothing may follow the last tensor.
  while (!in.at_end()) {
    if (expected.empty()) return fail("data after the last tensor");
    auto checked = check_tensor(in, expected);
    if (!checked) return checked;
  }
  // The map is sorted, so the name reported is the first missing one in alphabetical order, not in
  // file order.
  if (!expected.empty()) return fail(fmt::format("missing tensor {}", expected.begin()->first));
  return {};
}

}  // namespace

Result<void> check_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Keeps directories, pipes and devices from being opened. A path that cannot be examined also
  // gives false and ends here.
  if (!std::filesystem::is_regular_file(path, ec)) return fail("not a regular file");
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return fail("cannot open the file");
  return check_model_stream(file, size);
}

Result<void> check_model_stream(std::istream& stream, std::uint64_t size) {
  FileReader in(stream, size);
  std::uint32_t magic = 0;
  ModelHparams h;
  if (!in.read(magic) || magic != kModelFileMagic) return fail("bad magic");
  // Proves that the struct has no padding, so its 44 bytes can be read in one go.
  static_assert(sizeof(ModelHparams) == 11 * sizeof(std::int32_t));
  if (!in.read(h)) return fail("truncated header");
  // Nothing below may run on an unchecked header: the mel count, vocabulary size and tensor shapes
  // are all taken from it.
  if (auto checked = check_hparams(h); !checked) return checked;
  if (auto checked = check_mel_filters(in, h); !checked) return checked;
  if (auto checked = check_vocabulary(in, h); !checked) return checked;
  return check_tensors(in, h);
}

}  // namespace talvora
