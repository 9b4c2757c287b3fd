#pragma once
// Reply records: one declaration per record type, and from it alone the readers (from a JSON
// value in object or array form, straight from reply text) and the writer.
//
// A record is a plain struct that names itself and lists its fields in declaration order:
//
//   struct Example {
//     std::string id;
//     std::optional<float> score;
//     std::vector<std::string> tags;
//
//     static constexpr std::string_view record_name = "Example";
//     static constexpr auto fields() {
//       using namespace model::field;
//       return std::tuple{required("id", &Example::id), optional("score", &Example::score),
//                         defaulted("tags", &Example::tags)};
//     }
//   };
//
// The kind of a field follows from its member type: std::string (text), bool, std::uint32_t,
// std::uint64_t, std::int32_t, std::int64_t, float (f32), double (any JSON number: a fraction,
// an integer of any size), model::json (JSON value),
// std::vector<X> (list of X), std::map<std::string, X> (map of X) and any other record
// (nested record). An optional field is held as std::optional of its kind.
//
// A record may also declare `static constexpr bool omit_empty_optional = true;` to leave its
// empty optional fields out when written instead of writing them as null.
// And `static constexpr bool text_array_ends_after_fields = true;`: read from text, an element
// after the last field of the array form fails with "trailing characters" at that element.
//
// Members that only the object form carries are declared apart, in
//
//   static constexpr auto object_only_fields() {
//     using namespace model::field;
//     return std::tuple{object_only("note", &Example::note)};
//   }
//
// Each is held as std::optional: absent or null it holds none and is left out when written; a
// present value of another kind fails the read like any field's, except for a member declared
// with object_only_or_dropped(): a value that does not read leaves that member holding none and
// the rest of the record is read as usual (reading from JSON values; from_text reads it strictly). The array form never holds
// them, so its length and its errors follow fields() alone; written, they follow the fields.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_text.hpp"
#include "platform/core/result.hpp"

namespace model {

using json = nlohmann::json;

enum class Presence { required, optional, defaulted };

// One field of a record declaration. `appended` marks an optional field added after the
// record's array form was fixed: an array may end before it (the field then holds none), and
// the element count in "struct X with N elements" leaves it out. `object_only` marks a member of
// object_only_fields(); `dropped_when_unreadable` one whose value, when it does not read, leaves
// it holding none instead of failing the record.
template <class R, class M, Presence P, bool Appended = false, bool ObjectOnly = false, bool DroppedWhenUnreadable = false>
struct FieldDecl {
  using record_type = R;
  using member_type = M;
  static constexpr Presence presence = P;
  static constexpr bool appended = Appended;
  static constexpr bool object_only = ObjectOnly;
  static constexpr bool dropped_when_unreadable = DroppedWhenUnreadable;
  std::string_view key;
  M R::*member;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// The declaration helpers, used inside a record's fields().
namespace field {

template <class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
  static_assert(!detail::is_optional<M>::value, "a required field is not held as std::optional");
  return FieldDecl<R, M, Presence::required>{key, member};
}

template <class R, class M>
constexpr auto optional(std::string_view key, std::optional<M> R::*member) {
  return FieldDecl<R, std::optional<M>, Presence::optional>{key, member};
}

template <class R, class M>
constexpr auto defaulted(std::string_view key, M R::*member) {
  static_assert(!detail::is_optional<M>::value, "a defaulted field is not held as std::optional");
  return FieldDecl<R, M, Presence::defaulted>{key, member};
}

template <class R, class M>
constexpr auto appended_optional(std::string_view key, std::optional<M> R::*member) {
  return FieldDecl<R, std::optional<M>, Presence::optional, true>{key, member};
}

// Only in a record's object_only_fields().
template <class R, class M>
constexpr auto object_only(std::string_view key, std::optional<M> R::*member) {
  return FieldDecl<R, std::optional<M>, Presence::optional, false, true>{key, member};
}

// As object_only, for a member the record can do without: a value that does not read is left
// out (the member holds none) and the record still reads.
template <class R, class M>
constexpr auto object_only_or_dropped(std::string_view key, std::optional<M> R::*member) {
  return FieldDecl<R, std::optional<M>, Presence::optional, false, true, true>{key, member};
}

}  // namespace field

template <class T>
concept Record = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::fields();
};

namespace detail {

template <class R>
constexpr auto object_only_fields() {
  if constexpr (requires { R::object_only_fields(); }) {
    return R::object_only_fields();
  } else {
    return std::tuple<>{};
  }
}

// Every member the object form knows: the fields, then the object-only members. A member's
// index is its place here, so the fields keep their own indices.
template <class R>
constexpr auto all_fields() {
  return std::tuple_cat(R::fields(), object_only_fields<R>());
}

// The fields of the array form.
template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(R::fields())>;
}

template <class R>
constexpr std::size_t member_count() {
  return std::tuple_size_v<decltype(all_fields<R>())>;
}

template <class R>
constexpr auto field_keys() {
  return std::apply([](auto... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; }, R::fields());
}

template <class R>
constexpr auto member_keys() {
  return std::apply([](auto... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; }, all_fields<R>());
}

template <class R>
constexpr auto field_appended() {
  return std::apply([](auto... f) { return std::array<bool, sizeof...(f)>{f.appended...}; }, R::fields());
}

// Elements the array form needs: every field but the appended ones.
template <class R>
constexpr std::size_t array_field_count() {
  std::size_t n = 0;
  for (bool a : field_appended<R>()) n += a ? 0 : 1;
  return n;
}

template <class R>
constexpr bool declaration_is_sound() {
  constexpr auto keys = member_keys<R>();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] == keys[j]) return false;  // every key once
    }
  }
  constexpr auto appended = field_appended<R>();
  bool seen_appended = false;
  for (bool a : appended) {
    if (seen_appended && !a) return false;  // appended fields come last
    seen_appended = seen_appended || a;
  }
  // object_only() declares exactly the members of object_only_fields().
  constexpr bool in_fields = std::apply([](auto... f) { return (!f.object_only && ...); }, R::fields());
  constexpr bool in_object_only =
      std::apply([](auto... f) { return (f.object_only && ...); }, object_only_fields<R>());
  return in_fields && in_object_only;
}

// Read from text, whether the array form ends after its fields (serde's end of a sequence: a
// further element is "trailing characters" at that element) instead of counting the extra
// elements for "fewer elements in array".
template <class R>
constexpr bool text_array_ends_after_fields() {
  if constexpr (requires { R::text_array_ends_after_fields; }) {
    return R::text_array_ends_after_fields;
  } else {
    return false;
  }
}

template <class R>
constexpr bool omits_empty_optional() {
  if constexpr (requires { R::omit_empty_optional; }) {
    return R::omit_empty_optional;
  } else {
    return false;
  }
}

// The member index for a key, or -1.
template <class R>
int find_field(std::string_view key) {
  static constexpr auto keys = member_keys<R>();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Calls f with the declaration of member `index` (which must exist) and returns its result.
template <class R, class F, std::size_t... I>
bool with_field_impl(std::size_t index, F&& f, std::index_sequence<I...>) {
  static constexpr auto fs = all_fields<R>();
  bool result = false;
  (void)((I == index ? (result = f(std::get<I>(fs)), true) : false) || ...);
  return result;
}

template <class R, class F>
bool with_field(std::size_t index, F&& f) {
  return with_field_impl<R>(index, std::forward<F>(f), std::make_index_sequence<member_count<R>()>{});
}

// ---- what each kind expects, for error texts ---------------------------------------------

template <class T>
struct Kind;

template <>
struct Kind<std::string> {
  static std::string expected() { return "a string"; }
};
template <>
struct Kind<bool> {
  static std::string expected() { return "a boolean"; }
};
template <>
struct Kind<std::uint32_t> {
  static std::string expected() { return "u32"; }
};
template <>
struct Kind<std::uint64_t> {
  static std::string expected() { return "u64"; }
};
template <>
struct Kind<std::int32_t> {
  static std::string expected() { return "i32"; }
};
template <>
struct Kind<std::int64_t> {
  static std::string expected() { return "i64"; }
};
template <>
struct Kind<float> {
  static std::string expected() { return "f32"; }
};
template <>
struct Kind<double> {
  static std::string expected() { return "f64"; }
};
template <class X>
struct Kind<std::vector<X>> {
  static std::string expected() { return "a sequence"; }
};
template <class X>
struct Kind<std::map<std::string, X>> {
  static std::string expected() { return "a map"; }
};
template <Record R>
struct Kind<R> {
  static std::string expected() { return struct_expected(R::record_name); }
};

template <class I>
concept Integer = std::same_as<I, std::uint32_t> || std::same_as<I, std::uint64_t> ||
                  std::same_as<I, std::int32_t> || std::same_as<I, std::int64_t>;

// An integer of the integer rule into the kind's range.
template <Integer I>
bool integer_in_range_unsigned(std::uint64_t u, I& out) {
  if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
  out = static_cast<I>(u);
  return true;
}

template <Integer I>
bool integer_in_range_signed(std::int64_t i, I& out) {
  if constexpr (std::is_unsigned_v<I>) {
    if (i < 0) return false;
    return integer_in_range_unsigned(static_cast<std::uint64_t>(i), out);
  } else {
    if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
      return false;
    }
    out = static_cast<I>(i);
    return true;
  }
}

// ---- reading from a JSON value -----------------------------------------------------------

inline bool fail(std::string& err, std::string text) {
  err = std::move(text);
  return false;
}

inline bool read_value(json& v, std::string& out, std::string& err) {
  if (!v.is_string()) return fail(err, invalid_type(describe_value(v), "a string"));
  out = std::move(v.get_ref<std::string&>());
  return true;
}

inline bool read_value(json& v, bool& out, std::string& err) {
  if (!v.is_boolean()) return fail(err, invalid_type(describe_value(v), "a boolean"));
  out = v.get<bool>();
  return true;
}

template <Integer I>
bool read_value(json& v, I& out, std::string& err) {
  if (v.is_number_unsigned()) {
    if (integer_in_range_unsigned(v.get<std::uint64_t>(), out)) return true;
    return fail(err, invalid_value(describe_value(v), Kind<I>::expected()));
  }
  if (v.is_number_integer()) {
    if (integer_in_range_signed(v.get<std::int64_t>(), out)) return true;
    return fail(err, invalid_value(describe_value(v), Kind<I>::expected()));
  }
  return fail(err, invalid_type(describe_value(v), Kind<I>::expected()));
}

inline bool read_value(json& v, float& out, std::string& err) {
  if (!v.is_number()) return fail(err, invalid_type(describe_value(v), "f32"));
  out = to_f32(v.get<double>());
  return true;
}

inline bool read_value(json& v, double& out, std::string& err) {
  if (!v.is_number()) return fail(err, invalid_type(describe_value(v), "f64"));
  out = v.get<double>();
  return true;
}

inline bool read_value(json& v, json& out, std::string&) {
  out = std::move(v);
  return true;
}

template <Record R>
bool read_value(json& v, R& out, std::string& err);

template <class X>
bool read_value(json& v, std::vector<X>& out, std::string& err) {
  if (!v.is_array()) return fail(err, invalid_type(describe_value(v), "a sequence"));
  auto& elements = v.get_ref<json::array_t&>();
  out.clear();
  out.reserve(elements.size());
  for (auto& element : elements) {
    X x{};
    if (!read_value(element, x, err)) return false;
    out.push_back(std::move(x));
  }
  return true;
}

template <class X>
bool read_value(json& v, std::map<std::string, X>& out, std::string& err) {
  if (!v.is_object()) return fail(err, invalid_type(describe_value(v), "a map"));
  out.clear();
  for (auto& [key, member] : v.get_ref<json::object_t&>()) {
    X x{};
    if (!read_value(member, x, err)) return false;
    out.insert_or_assign(key, std::move(x));
  }
  return true;
}

// One field's value by its presence class: only an optional field takes null as none.
template <class Decl, class R>
bool read_field(const Decl& decl, json& v, R& rec, std::string& err) {
  auto& member = rec.*(decl.member);
  if constexpr (Decl::presence == Presence::optional) {
    if (v.is_null()) {
      member.reset();
      return true;
    }
    typename Decl::member_type::value_type x{};
    if constexpr (Decl::dropped_when_unreadable) {
      std::string ignored;
      if (!read_value(v, x, ignored)) {
        member.reset();
        return true;
      }
    } else {
      if (!read_value(v, x, err)) return false;
    }
    member = std::move(x);
    return true;
  } else {
    return read_value(v, member, err);
  }
}

// After the members: required fields must have had one; the others take none or empty.
template <class Decl, class R>
bool complete_field(const Decl& decl, R& rec, std::string& err) {
  if constexpr (Decl::presence == Presence::required) {
    return fail(err, missing_field(decl.key));
  } else {
    rec.*(decl.member) = typename Decl::member_type{};
    return true;
  }
}

template <Record R>
bool read_record_object(json::object_t& object, R& out, std::string& err) {
  constexpr std::size_t n = member_count<R>();
  std::array<bool, n> seen{};
  // Members in ascending key order, as the value holds them; unknown keys are skipped unseen.
  for (auto& member : object) {
    const std::string& key = member.first;
    json& value = member.second;
    int index = find_field<R>(key);
    if (index < 0) continue;
    seen[static_cast<std::size_t>(index)] = true;
    if (!with_field<R>(static_cast<std::size_t>(index),
                       [&](const auto& decl) { return read_field(decl, value, out, err); })) {
      return false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    if (!with_field<R>(i, [&](const auto& decl) { return complete_field(decl, out, err); })) return false;
  }
  return true;
}

// The array form holds no object-only member: each holds none.
template <Record R>
void reset_object_only(R& out) {
  std::apply([&](const auto&... decl) { ((out.*(decl.member)).reset(), ...); }, object_only_fields<R>());
}

template <Record R>
bool read_record_array(json::array_t& elements, R& out, std::string& err) {
  constexpr std::size_t n = field_count<R>();
  for (std::size_t i = 0; i < n; ++i) {
    bool ok = with_field<R>(i, [&](const auto& decl) {
      using Decl = std::decay_t<decltype(decl)>;
      if (i < elements.size()) return read_field(decl, elements[i], out, err);
      if constexpr (Decl::presence == Presence::defaulted || Decl::appended) {
        out.*(decl.member) = typename Decl::member_type{};
        return true;
      } else {
        return fail(err, invalid_length(i, struct_with_elements(R::record_name, array_field_count<R>())));
      }
    });
    if (!ok) return false;
  }
  if (elements.size() > n) return fail(err, invalid_length(elements.size(), "fewer elements in array"));
  reset_object_only(out);
  return true;
}

template <Record R>
bool read_value(json& v, R& out, std::string& err) {
  static_assert(declaration_is_sound<R>(), "record keys must be unique and appended fields last");
  if (v.is_object()) return read_record_object(v.get_ref<json::object_t&>(), out, err);
  if (v.is_array()) return read_record_array(v.get_ref<json::array_t&>(), out, err);
  return fail(err, invalid_type(describe_value(v), struct_expected(R::record_name)));
}

// ---- reading straight from text ----------------------------------------------------------

inline bool read_text(TextReader& r, std::string& out) {
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = false;
  if (c == '"') {
    r.eat();
    ok = r.parse_string(out, true);
  } else {
    ok = r.fail_invalid_type("a string");
  }
  if (!ok) r.fix_position();
  return ok;
}

inline bool read_text(TextReader& r, bool& out) {
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = false;
  if (c == 't') {
    r.eat();
    ok = r.parse_ident("rue");
    out = true;
  } else if (c == 'f') {
    r.eat();
    ok = r.parse_ident("alse");
    out = false;
  } else {
    ok = r.fail_invalid_type("a boolean");
  }
  if (!ok) r.fix_position();
  return ok;
}

template <class T>
  requires(Integer<T> || std::same_as<T, float> || std::same_as<T, double>)
bool read_text(TextReader& r, T& out) {
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = false;
  if (c == '-' || (c >= '0' && c <= '9')) {
    if (c == '-') r.eat();
    Number n;
    ok = r.parse_number(c != '-', n);
    if (ok) {
      if constexpr (std::same_as<T, float>) {
        switch (n.kind) {
          case Number::Kind::unsigned_integer: out = to_f32(static_cast<double>(n.u)); break;
          case Number::Kind::signed_integer: out = to_f32(static_cast<double>(n.i)); break;
          case Number::Kind::floating: out = to_f32(n.d); break;
        }
      } else if constexpr (std::same_as<T, double>) {
        switch (n.kind) {
          case Number::Kind::unsigned_integer: out = static_cast<double>(n.u); break;
          case Number::Kind::signed_integer: out = static_cast<double>(n.i); break;
          case Number::Kind::floating: out = n.d; break;
        }
      } else {
        switch (n.kind) {
          case Number::Kind::unsigned_integer:
            ok = integer_in_range_unsigned(n.u, out) ||
                 r.fail_conversion(invalid_value(describe_number(n), Kind<T>::expected()));
            break;
          case Number::Kind::signed_integer:
            ok = integer_in_range_signed(n.i, out) ||
                 r.fail_conversion(invalid_value(describe_number(n), Kind<T>::expected()));
            break;
          case Number::Kind::floating:
            ok = r.fail_conversion(invalid_type(describe_number(n), Kind<T>::expected()));
            break;
        }
      }
    }
  } else {
    ok = r.fail_invalid_type(Kind<T>::expected());
  }
  if (!ok) r.fix_position();
  return ok;
}

inline bool read_text(TextReader& r, json& out) { return r.parse_any(&out); }

template <Record R>
bool read_text(TextReader& r, R& out);

template <class X>
bool read_text(TextReader& r, std::vector<X>& out) {
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = true;
  if (c == '[') {
    if (!r.enter_nested()) return false;
    r.eat();
    out.clear();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.has_next_element(first, more)) {
        ok = false;
        break;
      }
      if (!more) break;
      X x{};
      if (!read_text(r, x)) {
        ok = false;
        break;
      }
      out.push_back(std::move(x));
    }
    r.leave_nested();
    ok = r.finish_seq(ok);
  } else {
    ok = r.fail_invalid_type("a sequence");
  }
  if (!ok) r.fix_position();
  return ok;
}

template <class X>
bool read_text(TextReader& r, std::map<std::string, X>& out) {
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = true;
  if (c == '{') {
    if (!r.enter_nested()) return false;
    r.eat();
    out.clear();
    bool first = true;
    for (;;) {
      bool more = false;
      std::string key;
      if (!r.next_key(first, key, more) || (more && !r.object_colon())) {
        ok = false;
        break;
      }
      if (!more) break;
      X x{};
      if (!read_text(r, x)) {
        ok = false;
        break;
      }
      out.insert_or_assign(std::move(key), std::move(x));
    }
    r.leave_nested();
    ok = r.finish_map(ok);
  } else {
    ok = r.fail_invalid_type("a map");
  }
  if (!ok) r.fix_position();
  return ok;
}

template <class Decl, class R>
bool read_text_field(const Decl& decl, TextReader& r, R& rec) {
  auto& member = rec.*(decl.member);
  if constexpr (Decl::presence == Presence::optional) {
    if (r.skip_ws() == 'n') {
      r.eat();
      if (!r.parse_ident("ull")) return false;
      member.reset();
      return true;
    }
    typename Decl::member_type::value_type x{};
    if (!read_text(r, x)) return false;
    member = std::move(x);
    return true;
  } else {
    return read_text(r, member);
  }
}

template <Record R>
bool read_text_record_map(TextReader& r, R& out) {
  constexpr std::size_t n = member_count<R>();
  std::array<bool, n> seen{};
  bool first = true;
  // Members in the order of the text.
  for (;;) {
    bool more = false;
    std::string key;
    if (!r.next_key(first, key, more)) return false;
    if (!more) break;
    int index = find_field<R>(key);
    if (index < 0) {
      if (!r.object_colon() || !r.parse_any(nullptr)) return false;
      continue;
    }
    auto i = static_cast<std::size_t>(index);
    if (seen[i]) return r.fail_conversion(duplicate_field(key));
    seen[i] = true;
    if (!r.object_colon()) return false;
    if (!with_field<R>(i, [&](const auto& decl) { return read_text_field(decl, r, out); })) return false;
  }
  std::string err;
  for (std::size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    if (!with_field<R>(i, [&](const auto& decl) { return complete_field(decl, out, err); })) {
      return r.fail_conversion(std::move(err));
    }
  }
  return true;
}

template <Record R>
bool read_text_record_seq(TextReader& r, R& out) {
  constexpr std::size_t n = field_count<R>();
  bool first = true;
  bool ended = false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    bool more = false;
    if (!ended) {
      if (!r.has_next_element(first, more)) return false;
      ended = !more;
    }
    bool ok = with_field<R>(i, [&](const auto& decl) {
      using Decl = std::decay_t<decltype(decl)>;
      if (!ended) {
        ++count;
        return read_text_field(decl, r, out);
      }
      if constexpr (Decl::presence == Presence::defaulted || Decl::appended) {
        out.*(decl.member) = typename Decl::member_type{};
        return true;
      } else {
        return r.fail_conversion(invalid_length(i, struct_with_elements(R::record_name, array_field_count<R>())));
      }
    });
    if (!ok) return false;
  }
  reset_object_only(out);
  if (ended || text_array_ends_after_fields<R>()) return true;
  // Elements beyond the fields: counted, so the error can give the array's length.
  for (;;) {
    bool more = false;
    if (!r.has_next_element(first, more)) return false;
    if (!more) break;
    if (!r.parse_any(nullptr)) return false;
    ++count;
  }
  if (count > n) return r.fail_conversion(invalid_length(count, "fewer elements in array"));
  return true;
}

template <Record R>
bool read_text(TextReader& r, R& out) {
  static_assert(declaration_is_sound<R>(), "record keys must be unique and appended fields last");
  int c = r.skip_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  bool ok = false;
  if (c == '[') {
    if (!r.enter_nested()) return false;
    r.eat();
    ok = read_text_record_seq(r, out);
    r.leave_nested();
    ok = r.finish_seq(ok);
  } else if (c == '{') {
    if (!r.enter_nested()) return false;
    r.eat();
    ok = read_text_record_map(r, out);
    r.leave_nested();
    ok = r.finish_map(ok);
  } else {
    ok = r.fail_invalid_type(struct_expected(R::record_name));
  }
  if (!ok) r.fix_position();
  return ok;
}

// ---- writing -----------------------------------------------------------------------------

inline void write_value(std::string& out, const std::string& v) { write_string(out, v); }
inline void write_value(std::string& out, bool v) { out += v ? "true" : "false"; }
template <Integer I>
void write_value(std::string& out, I v) {
  out += fmt::format("{}", v);
}
inline void write_value(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
  } else {
    out += format_f32(v);
  }
}
inline void write_value(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
  } else {
    write_json(out, json(v));
  }
}
inline void write_value(std::string& out, const json& v) { write_json(out, v); }

template <Record R>
void write_value(std::string& out, const R& rec);

template <class X>
void write_value(std::string& out, const std::vector<X>& list) {
  out += '[';
  bool first = true;
  for (const auto& x : list) {
    if (!first) out += ',';
    first = false;
    write_value(out, x);
  }
  out += ']';
}

template <class X>
void write_value(std::string& out, const std::map<std::string, X>& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, x] : map) {
    if (!first) out += ',';
    first = false;
    write_string(out, key);
    out += ':';
    write_value(out, x);
  }
  out += '}';
}

template <class X>
void write_value(std::string& out, const std::optional<X>& v) {
  if (v) {
    write_value(out, *v);
  } else {
    out += "null";
  }
}

template <Record R>
void write_value(std::string& out, const R& rec) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... decl) {
        auto member = [&](const auto& d) {
          using Decl = std::decay_t<decltype(d)>;
          if constexpr (Decl::object_only || (Decl::presence == Presence::optional && omits_empty_optional<R>())) {
            if (!(rec.*(d.member))) return;
          }
          if (!first) out += ',';
          first = false;
          write_string(out, d.key);
          out += ':';
          write_value(out, rec.*(d.member));
        };
        (member(decl), ...);
      },
      all_fields<R>());
  out += '}';
}

// ---- whether a value is of the declared type ---------------------------------------------

template <class T>
bool fits_value(const json& v, std::string& err);

template <class T>
struct list_of : std::false_type {};
template <class X>
struct list_of<std::vector<X>> : std::true_type {};
template <class T>
struct map_of : std::false_type {};
template <class X>
struct map_of<std::map<std::string, X>> : std::true_type {};

template <class T>
struct optional_of : std::false_type {};
template <class X>
struct optional_of<std::optional<X>> : std::true_type {};

template <Record R>
bool fits_record(const json& v, std::string& err) {
  if (!v.is_object()) return fail(err, invalid_type(describe_value(v), struct_expected(R::record_name)));
  return std::apply(
      [&](const auto&... decl) {
        auto member = [&](const auto& d) {
          using Decl = std::decay_t<decltype(d)>;
          const auto it = v.find(std::string(d.key));
          if constexpr (Decl::presence == Presence::optional) {
            if (it == v.end() || it->is_null()) return true;
            return fits_value<typename Decl::member_type::value_type>(*it, err);
          } else {
            if (it == v.end()) return fail(err, missing_field(d.key));
            return fits_value<typename Decl::member_type>(*it, err);
          }
        };
        return (member(decl) && ...);
      },
      all_fields<R>());
}

template <class T>
bool fits_value(const json& v, std::string& err) {
  if constexpr (std::is_same_v<T, json>) {
    return true;
  } else if constexpr (optional_of<T>::value) {
    return v.is_null() || fits_value<typename T::value_type>(v, err);
  } else if constexpr (Record<T>) {
    return fits_record<T>(v, err);
  } else if constexpr (list_of<T>::value) {
    if (!v.is_array()) return fail(err, invalid_type(describe_value(v), "a sequence"));
    for (const auto& element : v) {
      if (!fits_value<typename T::value_type>(element, err)) return false;
    }
    return true;
  } else if constexpr (map_of<T>::value) {
    if (!v.is_object()) return fail(err, invalid_type(describe_value(v), "a map"));
    for (const auto& [key, member] : v.items()) {
      (void)key;
      if (!fits_value<typename T::mapped_type>(member, err)) return false;
    }
    return true;
  } else {
    json copy = v;  // a scalar: read as its kind reads
    T out{};
    return read_value(copy, out, err);
  }
}

}  // namespace detail

// ---- the interface -----------------------------------------------------------------------

// Reads a value of any record kind (a record, a list of records, ...) from a JSON value,
// which it consumes. The error text is one of the conversion errors and names no position.
template <class T>
platform::Result<T> from_json(json value) {
  T out{};
  std::string err;
  if (!detail::read_value(value, out, err)) return platform::make_error(std::move(err));
  return out;
}

// Reads straight from reply text in one pass; every error text ends with
// " at line L column C".
template <class T>
platform::Result<T> from_text(std::string_view text) {
  detail::TextReader reader(text);
  T out{};
  if (!detail::read_text(reader, out) || !reader.end()) return platform::make_error(reader.error_text());
  return out;
}

// Whether a JSON value is of the TypeScript type generated for T (see typescript.hpp): none when
// it is, else the reason. A record is an object (neither null nor its array form) holding every
// required and defaulted field, an optional field may be absent or null, an object-only member
// absent; a list is an array, a map an object, and what each member holds reads as declared
// (an integer in its range, a text, a boolean; double and float take any number). Members that T
// does not declare pass unread; std::optional<X> is X or null. The value is not changed.
template <class T>
std::optional<std::string> fits(const json& value) {
  std::string err;
  if (detail::fits_value<T>(value, err)) return std::nullopt;
  return err;
}

// Writes compact JSON text: every field in declaration order, none as null (an object-only
// member without a value is left out).
template <class T>
std::string to_json(const T& value) {
  std::string out;
  detail::write_value(out, value);
  return out;
}

// The failure of a command whose reply did not read: "Failed to parse {subcommand} response: {error}".
inline std::string parse_failure(std::string_view subcommand, std::string_view error) {
  return fmt::format("Failed to parse {} response: {}", subcommand, error);
}

// Reads a reply into T, wrapping a failure in the command's parse-failure text.
template <class T>
platform::Result<T> reply_from_json(std::string_view subcommand, json value) {
  auto r = from_json<T>(std::move(value));
  if (!r) return platform::make_error(parse_failure(subcommand, r.error_text()));
  return r;
}

}  // namespace model
