/*
 * Turns the JSON body of a call into typed values that are later read by key. read_args walks the
 * declared parameters in order, looks each one up in the body, has convert_value check and convert
 * it, and stores the result in Args; the first failure ends the walk. An empty variant (monostate)
 * marks "no value" throughout: the reader stores it, has() tests for it and the optional getters
 * turn it into nullopt. Bad input comes back as an error result, while a getter that does not
 * match the declaration throws.
 */
#include "dispatch/params.hpp"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "model/json_text.hpp"

namespace dispatch {

// A new optional kind must be listed here as well as in convert_value: the default answers false,
// so its absent key or null would be refused.
bool is_optional(Kind kind) {
  switch (kind) {
    case Kind::opt_text:
    case Kind::opt_boolean:
    case Kind::opt_i32:
    case Kind::opt_u32:
    case Kind::opt_i64:
    case Kind::opt_text_list:
      return true;
    default:
      return false;
  }
}

// ---- Args ------------------------------------------------------------------------------------

void Args::add(std::string_view key, ArgValue value) { values_.emplace_back(std::string(key), std::move(value)); }

// Overwrites in place, so the order and size() stay the same. It changes the first match, the same
// entry find() returns.
void Args::set(std::string_view key, ArgValue value) {
  for (auto& [k, v] : values_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  throw std::logic_error("no argument " + std::string(key));
}

// Unlike the getters, an undeclared key gives false here instead of throwing.
bool Args::has(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return !std::holds_alternative<std::monostate>(v);
  }
  return false;
}

// The reference points into values_, so a later add() can invalidate it and a set() of the same
// key changes what it shows.
const ArgValue& Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return v;
  }
  throw std::logic_error(fmt::format("parameter {} was not declared", key));
}

namespace {

// The stored alternative must be exactly T, without conversion. An empty value fails too, so
// text() on an optional parameter that was left out throws.
template <class T>
const T& get_as(const ArgValue& v, std::string_view key) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw std::logic_error(fmt::format("parameter {} read with the wrong kind", key));
}

// Emptiness is tested first, so just a value of another type reaches the throw in get_as.
template <class T>
std::optional<T> get_opt(const ArgValue& v, std::string_view key) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return get_as<T>(v, key);
}

}  // namespace

const std::string& Args::text(std::string_view key) const { return get_as<std::string>(find(key), key); }
std::optional<std::string> Args::opt_text(std::string_view key) const { return get_opt<std::string>(find(key), key); }
bool Args::boolean(std::string_view key) const { return get_as<bool>(find(key), key); }
std::optional<bool> Args::opt_boolean(std::string_view key) const { return get_opt<bool>(find(key), key); }
std::int32_t Args::i32(std::string_view key) const {
  // The variant has no 32-bit alternative, so i32 values are stored as 64-bit. The cast loses
  // nothing for a value convert_value accepted as i32.
  return static_cast<std::int32_t>(get_as<std::int64_t>(find(key), key));
}
std::optional<std::int32_t> Args::opt_i32(std::string_view key) const {
  auto v = get_opt<std::int64_t>(find(key), key);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}
std::optional<std::uint32_t> Args::opt_u32(std::string_view key) const {
  auto v = get_opt<std::uint64_t>(find(key), key);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}
std::int64_t Args::i64(std::string_view key) const { return get_as<std::int64_t>(find(key), key); }
std::optional<std::int64_t> Args::opt_i64(std::string_view key) const { return get_opt<std::int64_t>(find(key), key); }
std::uint64_t Args::u64(std::string_view key) const { return get_as<std::uint64_t>(find(key), key); }
const std::vector<std::string>& Args::text_list(std::string_view key) const {
  return get_as<std::vector<std::string>>(find(key), key);
}
std::optional<std::vector<std::string>> Args::opt_text_list(std::string_view key) const {
  return get_opt<std::vector<std::string>>(find(key), key);
}
const std::vector<std::uint8_t>& Args::byte_list(std::string_view key) const {
  return get_as<std::vector<std::uint8_t>>(find(key), key);
}

namespace {

platform::Error invalid_type(const json& v, std::string_view expected) {
  return platform::make_error(fmt::format("invalid type: {}, expected {}", model::describe_value(v), expected));
}

platform::Error invalid_value(const json& v, std::string_view expected) {
  return platform::make_error(fmt::format("invalid value: {}, expected {}", model::describe_value(v), expected));
}

// The integer rule: only numbers written without fraction or exponent are integers; one outside
// [lo, hi] is an invalid value.
template <class Out>
platform::Result<Out> read_integer(const json& v, std::string_view expected, std::int64_t lo, std::uint64_t hi) {
  // Must come before the signed test: is_number_integer() is true for unsigned numbers too, and
  // 18446744073709551615 read as int64 would turn into -1. The lower bound needs no test here, as
  // no caller passes a lo above 0.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > hi) return invalid_value(v, expected);
    return static_cast<Out>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // The i >= 0 test keeps negatives out of the unsigned comparison, where -1 would become
    // 18446744073709551615 and exceed nearly any hi. For u32, -1 is refused by lo = 0.
    if (i < lo || (i >= 0 && static_cast<std::uint64_t>(i) > hi)) return invalid_value(v, expected);
    return static_cast<Out>(i);
  }
  // Floating-point numbers end here with the non-numbers: 1.0 is an invalid type, whereas
  // 2147483648 for an i32 is an invalid value.
  return invalid_type(v, expected);
}

platform::Result<std::string> read_text(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

}  // namespace

platform::Result<ArgValue> convert_value(const json& v, Kind kind) {
  // Upper bounds are unsigned so that one hi parameter can reach the u64 maximum.
  constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i32_max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr auto u32_max = static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max());
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

  // Null for a required kind is not caught here; it falls through to that kind's type check and
  // fails there.
  if (is_optional(kind) && v.is_null()) return ArgValue{};

  // Passes an error on unchanged, or wraps the value so that its C++ type selects the variant's
  // alternative.
  auto lift = [](auto r) -> platform::Result<ArgValue> {
    if (!r.ok()) return r.error();
    return ArgValue{std::move(r).value()};
  };

  switch (kind) {
    case Kind::text:
    case Kind::opt_text:
      return lift(read_text(v));
    case Kind::boolean:
    case Kind::opt_boolean:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return ArgValue{v.get<bool>()};
    case Kind::i32:
    case Kind::opt_i32:
      return lift(read_integer<std::int64_t>(v, "i32", i32_min, i32_max));
    case Kind::opt_u32:
      return lift(read_integer<std::uint64_t>(v, "u32", 0, u32_max));
    case Kind::i64:
    case Kind::opt_i64:
      return lift(read_integer<std::int64_t>(v, "i64", i64_min, i64_max));
    case Kind::u64:
      return lift(read_integer<std::uint64_t>(v, "u64", 0, u64_max));
    case Kind::text_list:
    case Kind::opt_text_list: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      std::vector<std::string> out;
      out.reserve(v.size());
      // One bad element refuses the whole list. An empty array is still a value, so has() is true
      // for it.
      for (const auto& e : v) {
        auto t = read_text(e);
        if (!t.ok()) return t.error();
        out.push_back(std::move(t).value());
      }
      return ArgValue{std::move(out)};
    }
    case Kind::byte_list: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      std::vector<std::uint8_t> out;
      out.reserve(v.size());
      for (const auto& e : v) {
        // The range is checked before the narrowing cast, so 256 is refused rather than stored as
        // 0.
        auto b = read_integer<std::uint8_t>(e, "u8", 0, 255);
        if (!b.ok()) return b.error();
        out.push_back(b.value());
      }
      return ArgValue{std::move(out)};
    }
    case Kind::app_handle:
      return ArgValue{};
  }
  return ArgValue{};
}

platform::Result<Args> read_args(std::string_view command, const std::vector<ParamSpec>& params, const json& body,
                                 const std::optional<std::vector<std::uint8_t>>& raw_body) {
  Args args;
  for (const auto& p : params) {
    // Handled before the raw body test, so a command whose parameters are all of this kind also
    // accepts a bytes payload.
    if (p.kind == Kind::app_handle) {
      args.add(p.key, ArgValue{});
      continue;
    }
    // With key userId and command list_velms, a missing key reads "invalid args `userId` for
    // command `list_velms`: command list_velms missing required key userId".
    auto wrap = [&](const std::string& reason) {
      return platform::make_error(fmt::format("invalid args `{}` for command `{}`: {}", p.key, command, reason));
    };
    // Even an optional parameter is refused with a bytes payload.
    if (raw_body) {
      return wrap(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                              command, p.key));
    }
    // Stays null for an absent key and for a body that is not an object; a key holding JSON null
    // is found and left to convert_value. Body keys that were not declared are ignored.
    const json* found = nullptr;
    if (body.is_object()) {
      auto it = body.find(std::string(p.key));
      if (it != body.end()) found = &*it;
    }
    if (!found) {
      if (!is_optional(p.kind)) return wrap(fmt::format("command {} missing required key {}", command, p.key));
      // The empty entry keeps the key declared, so its optional getter returns nullopt instead of
      // throwing.
      args.add(p.key, ArgValue{});
      continue;
    }
    auto value = convert_value(*found, p.kind);
    if (!value.ok()) return wrap(value.error_text());
    args.add(p.key, std::move(value).value());
  }
  return args;
}

}  // namespace dispatch
