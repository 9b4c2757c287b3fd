#pragma once
// Command parameters: their kinds, the reader that takes them out of a page call's argument body,
// and the values a handler reads afterwards.
//
// The reader's texts are those of the JSON reader of the reply records, with the same description
// of the value found (model::describe_value): "invalid type: {found}, expected {what}" and
// "invalid value: ...", wrapped as "invalid args `{key}` for command `{name}`: {reason}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"

namespace dispatch {

using json = nlohmann::json;

enum class Kind {
  text,
  opt_text,
  boolean,
  opt_boolean,
  i32,
  opt_i32,
  opt_u32,
  i64,
  opt_i64,
  u64,
  text_list,
  opt_text_list,
  byte_list,
  app_handle,  // supplied from the calling window; never read from the body
};

// True for the kinds for which an absent key or a JSON null means "no value".
bool is_optional(Kind kind);

struct ParamSpec {
  std::string_view key;
  Kind kind;
  bool operator==(const ParamSpec&) const = default;
};

// One value read for a parameter; monostate means "no value" (an absent optional).
using ArgValue = std::variant<std::monostate, std::string, bool, std::int64_t, std::uint64_t,
                              std::vector<std::string>, std::vector<std::uint8_t>>;

// The parameters of one call, read in declared order. Getters name the key; asking for a key
// the command did not declare, or with the wrong kind, is a programming error (std::logic_error).
class Args {
 public:
  void add(std::string_view key, ArgValue value);
  // Replaces the value of a key that was added (a guard's normal form).
  void set(std::string_view key, ArgValue value);
  bool has(std::string_view key) const;  // declared and holding a value

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  std::int32_t i32(std::string_view key) const;
  std::optional<std::int32_t> opt_i32(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  std::optional<std::int64_t> opt_i64(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
  const std::vector<std::uint8_t>& byte_list(std::string_view key) const;

  // The value read for a declared key (monostate: no value).
  const ArgValue& value(std::string_view key) const { return find(key); }

  std::size_t size() const { return values_.size(); }

 private:
  const ArgValue& find(std::string_view key) const;
  std::vector<std::pair<std::string, ArgValue>> values_;
};

// Converts one present JSON value by the kind's rules (null gives no value for optional kinds).
// The error is the JSON reader's own reason, not yet wrapped.
platform::Result<ArgValue> convert_value(const json& value, Kind kind);

// Reads every parameter of a command from the call in declared order; the first failure is
// returned as the wrapped rejection text.
platform::Result<Args> read_args(std::string_view command, const std::vector<ParamSpec>& params,
                                 const json& body,
                                 const std::optional<std::vector<std::uint8_t>>& raw_body);

}  // namespace dispatch
