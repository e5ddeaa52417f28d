#include "shell/gtk/command_message.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace talvora::shell {
namespace {

using nlohmann::json;

// One pass over the text that builds nothing: finds the command's name and whether, and under
// which argument, the nesting goes past the bound. The reader itself keeps its own stack, so a
// deep text costs no call stack here.
class MessageShape final : public nlohmann::json_sax<json> {
 public:
  explicit MessageShape(bool stop_at_name) : stop_at_name_(stop_at_name) {}

  std::optional<std::string> cmd;
  bool too_deep = false;
  bool in_args = false;  // the bound was passed inside `args`
  std::string deep_key;  // the argument it was passed under; empty when `args` is no object

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& value) override {
    if (depth_ == 1 && top_key_ == "cmd" && !cmd) cmd = value;
    return !(cmd && (stop_at_name_ || too_deep));
  }
  bool key(string_t& name) override {
    if (depth_ == 1) top_key_ = name;
    if (depth_ == 2 && top_key_ == "args") arg_key_ = name;
    return true;
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open() {
    if (++depth_ == 2) arg_key_.clear();
    if (depth_ > kMaxCommandMessageDepth && !too_deep) {
      too_deep = true;
      in_args = top_key_ == "args";
      deep_key = arg_key_;
    }
    return !(cmd && too_deep);
  }
  bool close() {
    --depth_;
    return true;
  }

  bool stop_at_name_;
  int depth_ = 0;
  std::string top_key_;
  std::string arg_key_;
};

std::string argument_error(std::string_view key, std::string_view cmd, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, message);
}

// Names the command when its name comes within the first bound's worth of the text, so that the
// refusal costs no more than reading a message of the largest size.
Result<CommandMessage> refuse_large(std::string_view text) {
  MessageShape shape(/*stop_at_name=*/true);
  json::sax_parse(text.substr(0, kMaxCommandMessageBytes), &shape, json::input_format_t::json,
                  /*strict=*/false);
  if (!shape.cmd) return make_error(kInvalidCommandMessage);
  return make_error(argument_error(
      "args", *shape.cmd,
      fmt::format("message larger than {} MiB", kMaxCommandMessageBytes / (1024 * 1024))));
}

}  // namespace

Result<CommandMessage> read_command_message(std::string_view text) {
  if (text.size() > kMaxCommandMessageBytes) return refuse_large(text);
  MessageShape shape(/*stop_at_name=*/false);
  const bool read = json::sax_parse(text, &shape);
  if (shape.too_deep) {
    if (!shape.cmd || !shape.in_args) return make_error(kInvalidCommandMessage);
    const std::string key = shape.deep_key.empty() ? "args" : shape.deep_key;
    return make_error(argument_error(key, *shape.cmd, "recursion limit exceeded"));
  }
  if (!read) return make_error(kInvalidCommandMessage);
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return make_error(kInvalidCommandMessage);
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error(kInvalidCommandMessage);
  CommandMessage out{cmd->get<std::string>(), json::object()};
  if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
  return out;
}

}  // namespace talvora::shell
