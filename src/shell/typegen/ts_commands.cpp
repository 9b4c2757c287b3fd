#include "shell/typegen/ts_commands.hpp"

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "accounts/records.hpp"
#include "model/generic_success.hpp"
#include "model/record.hpp"
#include "model/velm.hpp"

namespace shell::typegen {
namespace {

// ---- reply records --------------------------------------------------------------------------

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

// Records met while writing a type, to be declared after the ones asked for.
using Pending = std::vector<std::string_view>;

template <class R>
std::string record_interface(Pending& nested);

template <class M>
std::string ts_type(Pending& nested) {
  if constexpr (std::is_same_v<M, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<M, std::uint32_t> || std::is_same_v<M, std::uint64_t> ||
                       std::is_same_v<M, std::int32_t> || std::is_same_v<M, std::int64_t> || std::is_same_v<M, float>) {
    return "number";
  } else if constexpr (std::is_same_v<M, model::json>) {
    return "unknown";
  } else if constexpr (is_vector<M>::value) {
    const std::string inner = ts_type<typename M::value_type>(nested);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "Array<" + inner + ">";
  } else if constexpr (is_map<M>::value) {
    return "Record<string, " + ts_type<typename M::mapped_type>(nested) + ">";
  } else if constexpr (model::Record<M>) {
    nested.push_back(M::record_name);
    return std::string(M::record_name);
  } else {
    static_assert(sizeof(M) == 0, "a field kind without a TypeScript type");
  }
}

template <class R>
std::string record_interface(Pending& nested) {
  std::string out = fmt::format("export interface {} {{\n", R::record_name);
  std::apply(
      [&](auto... f) {
        auto line = [&](auto decl) {
          using Decl = decltype(decl);
          using M = typename strip_optional<typename Decl::member_type>::type;
          const std::string type = ts_type<M>(nested);
          if constexpr (Decl::presence == model::Presence::optional) {
            out += fmt::format("  {}?: {} | null;\n", decl.key, type);
          } else {
            out += fmt::format("  {}: {};\n", decl.key, type);
          }
        };
        (line(f), ...);
      },
      R::fields());
  out += "}\n";
  return out;
}

// The records the interface may receive, by name. A record named in a reply declaration must be here.
using Writer = std::string (*)(Pending&);
const std::map<std::string_view, Writer>& known_records() {
  static const std::map<std::string_view, Writer> records{
      {model::Velm::record_name, &record_interface<model::Velm>},
      {model::GenericSuccessResponse::record_name, &record_interface<model::GenericSuccessResponse>},
      {accounts::AuthResponse::record_name, &record_interface<accounts::AuthResponse>},
      {accounts::FirstRunResponse::record_name, &record_interface<accounts::FirstRunResponse>},
  };
  return records;
}

// ---- arguments ------------------------------------------------------------------------------

std::string_view kind_type(Kind kind) {
  switch (kind) {
    case Kind::text:
    case Kind::opt_text:
      return "string";
    case Kind::boolean:
    case Kind::opt_boolean:
      return "boolean";
    case Kind::i32:
    case Kind::opt_i32:
    case Kind::opt_u32:
    case Kind::i64:
    case Kind::opt_i64:
    case Kind::u64:
      return "number";
    case Kind::text_list:
    case Kind::opt_text_list:
      return "string[]";
    case Kind::byte_list:
      return "number[]";
    case Kind::app_handle:
      break;
  }
  throw std::logic_error("the application handle is not an argument of the page");
}

std::string args_type(const CommandSpec& spec) {
  std::string fields;
  for (const ParamSpec& p : spec.params) {
    if (p.kind == Kind::app_handle) continue;  // supplied by the shell, never sent by the page
    if (is_optional(p.kind)) {
      fields += fmt::format("    {}?: {} | null;\n", p.key, kind_type(p.kind));
    } else {
      fields += fmt::format("    {}: {};\n", p.key, kind_type(p.kind));
    }
  }
  if (fields.empty()) return "undefined";
  return "{\n" + fields + "  }";
}

}  // namespace

std::optional<ReplyDecl> reply_of(const CommandSpec& spec) {
  // The replies the commands built so far declare; a row that declares its reply record adds
  // itself here until the table carries the declaration itself.
  if (spec.name == "list_velms") return ReplyDecl{model::Velm::record_name, true};
  if (spec.name == "create_velm") return ReplyDecl{model::Velm::record_name, false};
  if (spec.name == "authenticate") return ReplyDecl{accounts::AuthResponse::record_name, false};
  if (spec.name == "check_first_run") return ReplyDecl{accounts::FirstRunResponse::record_name, false};
  return std::nullopt;
}

std::string typescript_module(const CommandTable& table) {
  std::ostringstream out;
  out << "// Generated by velms_ts_gen from the shell's command table and its reply records: do not edit.\n"
         "// After a change of a command row or a record, run `cmake --build build --target ui_commands_ts`.\n\n";

  // The records the declared replies name, and the records nested in them, each once.
  Pending wanted;
  for (const CommandSpec& spec : table) {
    if (auto reply = reply_of(spec)) wanted.push_back(reply->record);
  }
  std::set<std::string_view> written;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string_view name = wanted[i];
    if (!written.insert(name).second) continue;
    const auto found = known_records().find(name);
    if (found == known_records().end()) throw std::logic_error(fmt::format("no record declaration named {}", name));
    out << found->second(wanted) << "\n";
  }

  out << "/** Every command's name, in the table's order. */\nexport const COMMAND_NAMES = [\n";
  for (const CommandSpec& spec : table) out << fmt::format("  '{}',\n", spec.name);
  out << "] as const;\n\nexport type CommandName = (typeof COMMAND_NAMES)[number];\n\n";

  out << "/** The argument object of every command (undefined: it takes none). */\nexport interface CommandArgsMap {\n";
  for (const CommandSpec& spec : table) out << fmt::format("  {}: {};\n", spec.name, args_type(spec));
  out << "}\n\n";

  out << "/** The result of every command: its reply record where one is declared, else unknown. */\n"
         "export interface CommandResultMap {\n";
  for (const CommandSpec& spec : table) {
    const auto reply = reply_of(spec);
    const std::string type = !reply ? "unknown" : std::string(reply->record) + (reply->list ? "[]" : "");
    out << fmt::format("  {}: {};\n", spec.name, type);
  }
  out << "}\n";
  return out.str();
}

std::optional<std::string> check_module(const std::string& path, const std::string& expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fmt::format("{} is missing; write it with `velms_ts_gen {}`", path, path);
  std::ostringstream committed;
  committed << in.rdbuf();
  if (committed.str() == expected) return std::nullopt;
  return fmt::format(
      "{} differs from the command table and the reply records; write it again with `velms_ts_gen {}` "
      "(or build the target ui_commands_ts) and commit it",
      path, path);
}

}  // namespace shell::typegen
