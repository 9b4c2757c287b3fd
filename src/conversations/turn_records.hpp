#pragma once
// The records of the conversations of several velms, the group's and the peer's, as the shell
// passes their replies on as they came: a turn, its tool uses, and the replies that carry turns.
// They name what the interface reads; the reply itself reaches the page unchanged, whatever its
// members hold (a timestamp with a fraction too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace conversations {

// One tool use of a turn (also the payload of a "tool-call-event").
struct TurnToolCall {
  std::string action_type;
  double timestamp = 0;  // seconds since 1970, any number
  std::optional<std::string> status;
  std::optional<model::json> parameters;
  std::optional<model::json> result;
  std::optional<std::string> speaker_id;

  static constexpr std::string_view record_name = "TurnToolCall";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TurnToolCall;
    return std::tuple{required("action_type", &R::action_type), required("timestamp", &R::timestamp),
                      optional("status", &R::status),           optional("parameters", &R::parameters),
                      optional("result", &R::result),           optional("speaker_id", &R::speaker_id)};
  }
};

// One turn of a conversation: who spoke, what, and who speaks next.
struct ConversationTurn {
  std::string speaker_id;
  std::string speaker_name;
  std::string message;
  std::optional<std::string> voice_model;
  std::int32_t turn_number = 0;
  std::string conversation_id;
  std::optional<bool> is_final;
  std::optional<double> timestamp;  // seconds since 1970, any number
  std::optional<std::string> next_speaker_id;
  std::optional<std::vector<TurnToolCall>> tool_calls;

  static constexpr std::string_view record_name = "ConversationTurn";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ConversationTurn;
    return std::tuple{required("speaker_id", &R::speaker_id),
                      required("speaker_name", &R::speaker_name),
                      required("message", &R::message),
                      optional("voice_model", &R::voice_model),
                      required("turn_number", &R::turn_number),
                      required("conversation_id", &R::conversation_id),
                      optional("is_final", &R::is_final),
                      optional("timestamp", &R::timestamp),
                      optional("next_speaker_id", &R::next_speaker_id),
                      optional("tool_calls", &R::tool_calls)};
  }
};

// start_multi_velm_conversation: the new conversation and its first turn, or an error (with the
// backend's traceback).
struct GroupStartResponse {
  std::optional<std::string> conversation_id;
  std::optional<ConversationTurn> first_response;
  std::optional<std::string> error;
  std::optional<std::string> traceback;

  static constexpr std::string_view record_name = "GroupStartResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GroupStartResponse;
    return std::tuple{optional("conversation_id", &R::conversation_id),
                      optional("first_response", &R::first_response), optional("error", &R::error),
                      optional("traceback", &R::traceback)};
  }
};

// The turn commands of a peer conversation (start, continue, a message of the user): the turn of
// a velm, or the user's message and the velm's answer to it.
struct P2PTurnResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<std::string> session_id;
  std::optional<std::string> conversation_id;
  std::optional<ConversationTurn> response;
  std::optional<ConversationTurn> user_message;
  std::optional<ConversationTurn> velm_response;

  static constexpr std::string_view record_name = "P2PTurnResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = P2PTurnResponse;
    return std::tuple{optional("success", &R::success),
                      optional("error", &R::error),
                      optional("session_id", &R::session_id),
                      optional("conversation_id", &R::conversation_id),
                      optional("response", &R::response),
                      optional("user_message", &R::user_message),
                      optional("velm_response", &R::velm_response)};
  }
};

}  // namespace conversations
