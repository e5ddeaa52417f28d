/*
 * Turns a set of hyperparameters into the flat list of tensors a model file must hold, each with
 * its name, shape and type. `model_tensors` fills one local `TensorList`, encoder entries first
 * and decoder entries after, then moves the vector out. The block helpers expand a name prefix
 * into that block's tensors, and all entries end in `add`. The hyperparameters are used as given,
 * so a layer count of zero adds no blocks.
 */
#include "engine_local/model_layout.h"

#include <fmt/format.h>

namespace talvora {
namespace {

// The method chosen fixes the dimension count and whether the type follows the file; unused
// trailing dimensions are 1, so the element product stays right.
class TensorList {
 public:
  explicit TensorList(std::int32_t weight_type) : weight_type_(weight_type) {}

  void vector(std::string name, std::int64_t n) {
    add(std::move(name), {n, 1, 1}, 1, kTensorTypeF32);
  }
  void matrix_f32(std::string name, std::int64_t n0, std::int64_t n1) {
    add(std::move(name), {n0, n1, 1}, 2, kTensorTypeF32);
  }
  void weight(std::string name, std::int64_t n0, std::int64_t n1) {
    add(std::move(name), {n0, n1, 1}, 2, weight_type_);
  }
  // The kernel width is fixed at 3: `n1` = 80 and `n2` = 384 give {3, 80, 384}, 92160 elements.
  void kernel(std::string name, std::int64_t n1, std::int64_t n2) {
    add(std::move(name), {3, n1, n2}, 3, weight_type_);
  }

  // Layer norm, projections and MLP of one attention block under `prefix`.
  void attention(const std::string& prefix, std::int64_t n) {
    vector(prefix + "_ln.weight", n);
    vector(prefix + "_ln.bias", n);
    weight(prefix + ".query.weight", n, n);
    vector(prefix + ".query.bias", n);
    // Key is the one projection without a bias, so an attention block adds nine tensors.
    weight(prefix + ".key.weight", n, n);
    weight(prefix + ".value.weight", n, n);
    vector(prefix + ".value.bias", n);
    weight(prefix + ".out.weight", n, n);
    vector(prefix + ".out.bias", n);
  }
  void mlp(const std::string& prefix, std::int64_t n) {
    vector(prefix + ".mlp_ln.weight", n);
    vector(prefix + ".mlp_ln.bias", n);
    // The hidden layer is four times as wide: `n` = 384 gives {384, 1536} here and {1536, 384} on
    // the way back.
    weight(prefix + ".mlp.0.weight", n, 4 * n);
    vector(prefix + ".mlp.0.bias", 4 * n);
    weight(prefix + ".mlp.2.weight", 4 * n, n);
    vector(prefix + ".mlp.2.bias", n);
  }

  // Moves the list out, so it must be the last call.
  std::vector<TensorLayout> take() { return std::move(tensors_); }

 private:
  void add(std::string name, std::array<std::int64_t, 3> shape, int n_dims, std::int32_t type) {
    tensors_.push_back(TensorLayout{std::move(name), shape, n_dims, type});
  }

  std::int32_t weight_type_;
  std::vector<TensorLayout> tensors_;
};

}  // namespace

std::vector<TensorLayout> model_tensors(const ModelHparams& h) {
  // Big matrices and the convolution kernels share the file's type; everything else is f32.
  TensorList list(h.ftype == 0 ? kTensorTypeF32 : kTensorTypeF16);
  const std::int64_t audio = h.n_audio_state;
  const std::int64_t text = h.n_text_state;

  list.matrix_f32("encoder.positional_embedding", audio, h.n_audio_ctx);
  list.kernel("encoder.conv1.weight", h.n_mels, audio);
  // Two-dimensional {1, audio}, unlike the other biases; `vector` would record another shape and
  // `n_dims`.
  list.matrix_f32("encoder.conv1.bias", 1, audio);
  list.kernel("encoder.conv2.weight", audio, audio);
  list.matrix_f32("encoder.conv2.bias", 1, audio);
  list.vector("encoder.ln_post.weight", audio);
  list.vector("encoder.ln_post.bias", audio);
  for (int i = 0; i < h.n_audio_layer; ++i) {
    const std::string block = fmt::format("encoder.blocks.{}", i);
    list.mlp(block, audio);
    list.attention(block + ".attn", audio);
  }

  list.matrix_f32("decoder.positional_embedding", text, h.n_text_ctx);
  list.weight("decoder.token_embedding.weight", text, h.n_vocab);
  list.vector("decoder.ln.weight", text);
  list.vector("decoder.ln.bias", text);
  for (int i = 0; i < h.n_text_layer; ++i) {
    const std::string block = fmt::format("decoder.blocks.{}", i);
    list.mlp(block, text);
    list.attention(block + ".attn", text);
    // The second attention makes 24 tensors per decoder block against 15 per encoder block.
    list.attention(block + ".cross_attn", text);
  }
  return list.take();
}

}  // namespace talvora
