/*
 * Looks up embedded pages by exact key and unpacks them with Brotli on each request; no unpacked
 * copy is kept. A missing key and data that does not decode both come back as nullopt, so a caller
 * cannot tell them apart. The script digests are handed out by reference and live as long as the
 * object.
 */
#include <brotli/decode.h>

#include "config/app_context.h"
#include "core/owner.h"

namespace talvora {
namespace {

using BrotliDecoder = Owner<BrotliDecoderState, BrotliDecoderDestroyInstance>;

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> input) {
  BrotliDecoder state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(input.size());
  const std::uint8_t* next_in = input.data();
  std::size_t avail_in = input.size();
  std::uint8_t chunk[16384];
  while (true) {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    const BrotliDecoderResult rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                 &avail_out, &next_out, nullptr);
    // Runs before the result is tested, since the call that reports success can also deliver the
    // last bytes. If the chunk filled up instead, the loop goes round with the whole chunk free
    // again, and next_in and avail_in still mark where reading stopped.
    out.insert(out.end(), chunk, next_out);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // Input that ends before the stream does can never decode.
    if (rc == BROTLI_DECODER_RESULT_ERROR || rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return std::nullopt;
    }
  }
}

}  // namespace

EmbeddedAssets::EmbeddedAssets(PageFileTable files, std::vector<std::string> script_hashes)
    : files_(std::move(files)), script_hashes_(std::move(script_hashes)) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  for (const PageFile& file : files_) {
    if (file.key == key) return brotli_decode(file.compressed);
  }
  return std::nullopt;
}

// No document has digests of its own; the script digests apply to every page.
const std::vector<std::string>& EmbeddedAssets::csp_hashes(std::string_view) const {
  return script_hashes_;
}

}  // namespace talvora
