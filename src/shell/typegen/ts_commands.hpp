#pragma once
// The TypeScript module of the interface's commands, written from the command table and the reply
// records: every command's name, its argument object (keys, kinds, optional ones) and, where a
// reply record is declared for it, its result type. The module is committed; the build's test
// compares it with what this writes now.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"

namespace shell::typegen {

// The record a command answers with, as far as it is declared.
struct ReplyDecl {
  std::string type;  // its TypeScript type, e.g. "Velm[]"
};

// The reply declared for a row, or none when its result stays untyped.
std::optional<ReplyDecl> reply_of(const dispatch::CommandSpec& spec);

// The whole module for this table; `own_events`: the events sent for no row (their payloads'
// records are declared with the reply records).
std::string typescript_module(const dispatch::CommandTable& table, const std::vector<dispatch::EventSpec>& own_events = {});

// The module of the records' shapes, beside the command module: every reply record by name and
// what each of its members reads as, for the interface's one reader per record, and the table of
// events (`EVENTS`, `EventTypes`): every event a row's call sends and every one of `own_events`,
// with what its payload reads as. An event declared twice is refused (std::runtime_error).
std::string typescript_readers(const dispatch::CommandTable& table, const std::vector<dispatch::EventSpec>& own_events = {});

// Every event of the table's rows, in the table's order, then `own_events`.
std::vector<dispatch::EventSpec> events_of(const dispatch::CommandTable& table, const std::vector<dispatch::EventSpec>& own_events);

// Compares the committed module at `path` with `expected`; on a difference (or a missing file)
// returns the message that says what to do, else none.
std::optional<std::string> check_module(const std::string& path, const std::string& expected);

}  // namespace shell::typegen
