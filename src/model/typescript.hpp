#pragma once
// The TypeScript form of the reply records, for the interface's generated command module: a
// record becomes an interface with one member per field (optional fields as `key?: T | null`,
// object-only members, which are left out rather than null, as `key?: T`),
// lists become arrays, maps `Record<string, T>`, untyped JSON `unknown`, a JSON null `null`, an
// answer that may be null (std::optional) `T | null`.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/record.hpp"

namespace model {

// The interfaces of the records met so far, in the order first met (a record before the records
// nested in it), each once.
struct TsRecords {
  std::vector<std::pair<std::string_view, std::string>> interfaces;
  // Beside each interface, the shape the interface's reader reads a value against: one line per
  // member, `key: { type: '...', optional: ... }`.
  std::vector<std::string> shapes;
  // The C++ record of each interface, by the address of a tag it alone has.
  std::vector<const void*> kinds;
  // Names two different records both carry: the interface module would hold only one of them.
  std::vector<std::string_view> clashes;

  template <class R>
  static const void* kind_of() {
    static const char tag = 0;
    return &tag;
  }

  bool has(std::string_view name) const {
    for (const auto& [n, text] : interfaces) {
      if (n == name) return true;
    }
    return false;
  }

  // Whether R's interface is in; a different record of the same name is noted as a clash.
  template <class R>
  bool has_record() {
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
      if (interfaces[i].first != R::record_name) continue;
      if (kinds[i] != kind_of<R>()) clashes.push_back(R::record_name);
      return true;
    }
    return false;
  }
};

namespace ts_detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class T>
struct is_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct strip_optional {
  using type = T;
};
template <class T>
struct strip_optional<std::optional<T>> {
  using type = T;
};
}  // namespace ts_detail

template <class R>
void ts_record_interface(TsRecords& records);

// The reader's name of a member type: string, boolean, number (any finite number), integer,
// count (an integer of 0 or more), unknown (any JSON), null, list:T, map:T or record:Name.
template <class M>
std::string ts_shape() {
  if constexpr (std::is_same_v<M, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_floating_point_v<M>) {
    return "number";
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    return "count";
  } else if constexpr (std::is_integral_v<M>) {
    return "integer";
  } else if constexpr (std::is_same_v<M, json>) {
    return "unknown";
  } else if constexpr (std::is_same_v<M, std::nullptr_t>) {
    return "null";
  } else if constexpr (ts_detail::is_vector<M>::value) {
    return "list:" + ts_shape<typename M::value_type>();
  } else if constexpr (ts_detail::is_map<M>::value) {
    return "map:" + ts_shape<typename M::mapped_type>();
  } else if constexpr (Record<M>) {
    return "record:" + std::string(M::record_name);
  } else {
    static_assert(sizeof(M) == 0, "a field kind without a reader's name");
  }
}

// The reader's name of a command's whole answer: a member type's name, or "optional:" and it for
// an answer that may be null.
template <class M>
std::string ts_answer_shape() {
  using Inner = typename ts_detail::strip_optional<M>::type;
  if constexpr (!std::is_same_v<M, Inner>) {
    return "optional:" + ts_shape<Inner>();
  } else {
    return ts_shape<M>();
  }
}

// The TypeScript type of a member type; records it names are added to `records`.
template <class M>
std::string ts_type(TsRecords& records) {
  if constexpr (std::is_same_v<M, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<M>) {
    return "number";
  } else if constexpr (std::is_same_v<M, json>) {
    return "unknown";
  } else if constexpr (std::is_same_v<M, std::nullptr_t>) {
    return "null";
  } else if constexpr (!std::is_same_v<M, typename ts_detail::strip_optional<M>::type>) {
    return ts_type<typename ts_detail::strip_optional<M>::type>(records) + " | null";
  } else if constexpr (ts_detail::is_vector<M>::value) {
    const std::string inner = ts_type<typename M::value_type>(records);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "Array<" + inner + ">";
  } else if constexpr (ts_detail::is_map<M>::value) {
    return "Record<string, " + ts_type<typename M::mapped_type>(records) + ">";
  } else if constexpr (Record<M>) {
    ts_record_interface<M>(records);
    return std::string(M::record_name);
  } else {
    static_assert(sizeof(M) == 0, "a field kind without a TypeScript type");
  }
}

template <class R>
void ts_record_interface(TsRecords& records) {
  if (records.template has_record<R>()) return;
  // The slot is taken first, so a record comes before the ones nested in it.
  const std::size_t slot = records.interfaces.size();
  records.interfaces.emplace_back(R::record_name, std::string());
  records.kinds.push_back(TsRecords::kind_of<R>());
  records.shapes.emplace_back();
  std::string out = fmt::format("export interface {} {{\n", R::record_name);
  std::string shape;
  std::apply(
      [&](auto... f) {
        auto line = [&](auto decl) {
          using Decl = decltype(decl);
          using M = typename ts_detail::strip_optional<typename Decl::member_type>::type;
          const std::string type = ts_type<M>(records);
          const bool optional = Decl::object_only || Decl::presence == Presence::optional;
          shape += fmt::format("    {}: {{ type: '{}', optional: {} }},\n", decl.key, ts_shape<M>(), optional);
          if constexpr (Decl::object_only) {
            out += fmt::format("  {}?: {};\n", decl.key, type);
          } else if constexpr (Decl::presence == Presence::optional) {
            out += fmt::format("  {}?: {} | null;\n", decl.key, type);
          } else {
            out += fmt::format("  {}: {};\n", decl.key, type);
          }
        };
        (line(f), ...);
      },
      detail::all_fields<R>());
  out += "}\n";
  records.interfaces[slot].second = std::move(out);
  records.shapes[slot] = std::move(shape);
}

}  // namespace model
