#pragma once
// The reply records of the peer network: hub sessions, a velm's answer to a remote velm, who is
// online, introductions and connections. The backend fills every field; the shell reads them by
// the record rules and writes them back to the page unchanged. A list of element records fails
// whole at its first element that does not read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace conversations {

// The reply of create_p2p_session.
struct P2PSessionResponse {
  bool success = false;
  std::optional<std::string> session_id;
  std::optional<std::vector<model::json>> participants;  // each element as the backend gives it
  std::optional<std::string> error;

  bool operator==(const P2PSessionResponse&) const = default;

  static constexpr std::string_view record_name = "P2PSessionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = P2PSessionResponse;
    return std::tuple{required("success", &R::success), optional("session_id", &R::session_id),
                      optional("participants", &R::participants), optional("error", &R::error)};
  }
};

// The reply of get_p2p_sessions.
struct P2PSessionsResponse {
  bool success = false;
  std::optional<std::vector<model::json>> sessions;  // each session as the backend gives it
  std::optional<std::string> error;

  bool operator==(const P2PSessionsResponse&) const = default;

  static constexpr std::string_view record_name = "P2PSessionsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = P2PSessionsResponse;
    return std::tuple{required("success", &R::success), optional("sessions", &R::sessions),
                      optional("error", &R::error)};
  }
};

// The reply of process_p2p_message: the velm's answer to a remote velm.
struct ProcessP2PMessageResponse {
  bool success = false;
  std::optional<std::string> response;
  std::optional<std::string> model_used;
  std::optional<model::json> usage;  // passed on as the backend gives it
  std::optional<std::string> error;

  bool operator==(const ProcessP2PMessageResponse&) const = default;

  static constexpr std::string_view record_name = "ProcessP2PMessageResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ProcessP2PMessageResponse;
    return std::tuple{required("success", &R::success), optional("response", &R::response),
                      optional("model_used", &R::model_used), optional("usage", &R::usage),
                      optional("error", &R::error)};
  }
};

// The reply of get_online_velms: the commitments of the velms online now.
struct OnlineVelmsResponse {
  bool success = false;
  std::optional<std::vector<std::string>> online;
  std::optional<std::int32_t> count;
  std::optional<std::string> error;

  bool operator==(const OnlineVelmsResponse&) const = default;

  static constexpr std::string_view record_name = "OnlineVelmsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = OnlineVelmsResponse;
    return std::tuple{required("success", &R::success), optional("online", &R::online), optional("count", &R::count),
                      optional("error", &R::error)};
  }
};

// One introduction another velm sent to this one; relay_id is its handle for accepting or
// rejecting it.
struct PendingIntroduction {
  std::string relay_id;
  std::string from_commitment;
  std::string from_name;
  std::string conversation_id;
  std::string block_hash;

  bool operator==(const PendingIntroduction&) const = default;

  static constexpr std::string_view record_name = "PendingIntroduction";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PendingIntroduction;
    return std::tuple{required("relay_id", &R::relay_id), required("from_commitment", &R::from_commitment),
                      required("from_name", &R::from_name), required("conversation_id", &R::conversation_id),
                      required("block_hash", &R::block_hash)};
  }
};

// The reply of get_pending_introductions.
struct PendingIntroductionsResponse {
  bool success = false;
  std::optional<std::vector<PendingIntroduction>> pending;
  std::optional<std::string> error;

  bool operator==(const PendingIntroductionsResponse&) const = default;

  static constexpr std::string_view record_name = "PendingIntroductionsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PendingIntroductionsResponse;
    return std::tuple{required("success", &R::success), optional("pending", &R::pending), optional("error", &R::error)};
  }
};

// One velm this velm is connected with. It carries no public key.
struct Connection {
  std::string commitment;
  std::string name;
  std::string accepted_at;  // the backend's date-time text

  bool operator==(const Connection&) const = default;

  static constexpr std::string_view record_name = "Connection";
  static constexpr auto fields() {
    using namespace model::field;
    using R = Connection;
    return std::tuple{required("commitment", &R::commitment), required("name", &R::name),
                      required("accepted_at", &R::accepted_at)};
  }
};

// The reply of get_connections.
struct ConnectionsResponse {
  bool success = false;
  std::optional<std::vector<Connection>> connections;
  std::optional<std::string> error;

  bool operator==(const ConnectionsResponse&) const = default;

  static constexpr std::string_view record_name = "ConnectionsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ConnectionsResponse;
    return std::tuple{required("success", &R::success), optional("connections", &R::connections),
                      optional("error", &R::error)};
  }
};

// The reply of send_introduction.
struct IntroductionResponse {
  bool success = false;
  std::optional<std::string> relay_id;
  std::optional<std::string> status;
  std::optional<std::string> error;

  bool operator==(const IntroductionResponse&) const = default;

  static constexpr std::string_view record_name = "IntroductionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = IntroductionResponse;
    return std::tuple{required("success", &R::success), optional("relay_id", &R::relay_id),
                      optional("status", &R::status), optional("error", &R::error)};
  }
};

// The reply of generate_introduction: the composed text in `message`. The layout of the generic
// success reply under a name of its own.
struct GenerateIntroductionResponse {
  bool success = false;
  std::optional<std::string> message;
  std::optional<std::string> error;

  bool operator==(const GenerateIntroductionResponse&) const = default;

  static constexpr std::string_view record_name = "GenerateIntroductionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GenerateIntroductionResponse;
    return std::tuple{required("success", &R::success), optional("message", &R::message), optional("error", &R::error)};
  }
};

// The reply of evaluate_introduction: the velm's own view of an incoming introduction.
struct EvaluateIntroductionResponse {
  bool success = false;
  std::optional<std::string> recommendation;  // "accept", "reject" or another verdict
  std::optional<std::string> reasoning;
  std::optional<std::string> response_message;
  std::optional<std::string> error;

  bool operator==(const EvaluateIntroductionResponse&) const = default;

  static constexpr std::string_view record_name = "EvaluateIntroductionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = EvaluateIntroductionResponse;
    return std::tuple{required("success", &R::success), optional("recommendation", &R::recommendation),
                      optional("reasoning", &R::reasoning), optional("response_message", &R::response_message),
                      optional("error", &R::error)};
  }
};

// The reply of accept_introduction. Its name comes before its commitment, the other way round
// from PendingIntroduction.
struct AcceptIntroductionResponse {
  bool success = false;
  std::optional<std::string> from_name;
  std::optional<std::string> from_commitment;
  std::optional<std::string> error;

  bool operator==(const AcceptIntroductionResponse&) const = default;

  static constexpr std::string_view record_name = "AcceptIntroductionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AcceptIntroductionResponse;
    return std::tuple{required("success", &R::success), optional("from_name", &R::from_name),
                      optional("from_commitment", &R::from_commitment), optional("error", &R::error)};
  }
};

}  // namespace conversations
