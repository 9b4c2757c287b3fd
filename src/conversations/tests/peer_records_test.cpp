// The peer-network records: hub sessions, answers to remote velms, presence, introductions and
// connections, read by the record rules through the rows that read them and written with every
// field in table order. A list of element records fails whole at its first bad element.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "conversations/peer_records.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "model/generic_success.hpp"
#include "table_row.hpp"

namespace {

using Case = shell::testing::ReplyCase;

// The fixture holds no state: everything a test needs comes with its parameter, so the rows depend
// neither on their order nor on each other. Both tables below instantiate this one suite under
// their own prefixes, and so share the single test body. A new case is therefore a new row in one
// of them, not a new test.
class PeerReplyTable : public ::testing::TestWithParam<Case> {};

// Each row has three strings: the command, the backend's reply as text, and what is to come out.
// The third holds either the JSON of the written record or the whole failure text, so good and bad
// replies run through the same comparison. A failure text names the command with hyphens, as in
// "create-p2p-session", while the first string uses underscores.
TEST_P(PeerReplyTable, ReadThroughTheRow) {
  // The whole case goes to both sides: one reads its reply through the command's row, the other
  // gives the expected outcome. The reader's wording is thus part of the contract, and a change to
  // a record's name or to its number of fields also changes the texts expected here.
  EXPECT_EQ(shell::testing::read_through_row(GetParam()), shell::testing::page_outcome(GetParam()));
}

// A record is read from an object by key or from an array by position, and the array must have
// exactly as many entries as the record has fields. For the three fields of P2PSessionsResponse,
// [true] fails with length 1, [true,null,null] reads, and a fourth entry fails as one too many. In
// an object, an absent optional key is written as null, but an absent or null "success" fails. The
// count must fit i32: 2147483647 passes, 2147483648 is an invalid value, and 3.0 is an invalid
// type although it is a whole number.
INSTANTIATE_TEST_SUITE_P(
    SessionsAndPresence, PeerReplyTable,
    ::testing::Values(
        // Participants of every kind kept as they came, null included.
        Case{"create_p2p_session", R"({"success":true,"session_id":"s1","participants":[1,"a",{"b":2,"a":1},null]})",
             R"({"success":true,"session_id":"s1","participants":[1,"a",{"a":1,"b":2},null],"error":null})"},
        Case{"create_p2p_session", R"({"success":false,"error":"hub down"})",
             R"({"success":false,"session_id":null,"participants":null,"error":"hub down"})"},
        Case{"create_p2p_session", R"({"success":true,"participants":null,"other":1})",
             R"({"success":true,"session_id":null,"participants":null,"error":null})"},
        Case{"create_p2p_session", R"({"success":true,"participants":{"a":1}})",
             "Failed to parse create-p2p-session response: invalid type: map, expected a sequence"},
        Case{"create_p2p_session", R"({"success":true,"participants":"a"})",
             R"(Failed to parse create-p2p-session response: invalid type: string "a", expected a sequence)"},
        Case{"create_p2p_session", R"({"session_id":"s"})",
             "Failed to parse create-p2p-session response: missing field `success`"},
        Case{"create_p2p_session", R"({"success":null})",
             "Failed to parse create-p2p-session response: invalid type: null, expected a boolean"},
        Case{"create_p2p_session", R"([true,"s",[],null])",
             R"({"success":true,"session_id":"s","participants":[],"error":null})"},
        Case{"get_p2p_sessions", R"({"success":true,"sessions":[{"id":"s"},[],7]})",
             R"({"success":true,"sessions":[{"id":"s"},[],7],"error":null})"},
        Case{"get_p2p_sessions", R"({"success":true,"sessions":{}})",
             "Failed to parse get-p2p-sessions response: invalid type: map, expected a sequence"},
        Case{"get_p2p_sessions", R"([true])",
             "Failed to parse get-p2p-sessions response: invalid length 1, expected struct P2PSessionsResponse with 3 "
             "elements"},
        Case{"get_p2p_sessions", R"([true,null,null])", R"({"success":true,"sessions":null,"error":null})"},
        Case{"get_p2p_sessions", R"([true,null,null,null])",
             "Failed to parse get-p2p-sessions response: invalid length 4, expected fewer elements in array"},
        Case{"process_p2p_message", R"({"success":true,"response":"Hi","model_used":"m","usage":{"tokens":3}})",
             R"({"success":true,"response":"Hi","model_used":"m","usage":{"tokens":3},"error":null})"},
        Case{"process_p2p_message", R"({"success":true,"usage":7})",
             R"({"success":true,"response":null,"model_used":null,"usage":7,"error":null})"},
        Case{"process_p2p_message", R"({"success":true,"usage":"t"})",
             R"({"success":true,"response":null,"model_used":null,"usage":"t","error":null})"},
        Case{"process_p2p_message", R"({"success":true,"usage":[]})",
             R"({"success":true,"response":null,"model_used":null,"usage":[],"error":null})"},
        Case{"process_p2p_message", R"({"success":true,"usage":null})",
             R"({"success":true,"response":null,"model_used":null,"usage":null,"error":null})"},
        Case{"process_p2p_message", R"([true,"r","m",null])",
             "Failed to parse process-p2p-message response: invalid length 4, expected struct "
             "ProcessP2PMessageResponse with 5 elements"},
        Case{"get_online_velms", R"({"success":true,"online":["c1","c2"],"count":2})",
             R"({"success":true,"online":["c1","c2"],"count":2,"error":null})"},
        Case{"get_online_velms", R"({"success":true,"online":["c1",null]})",
             "Failed to parse get-online-velms response: invalid type: null, expected a string"},
        Case{"get_online_velms", R"({"success":true,"online":["c1",5]})",
             "Failed to parse get-online-velms response: invalid type: integer `5`, expected a string"},
        Case{"get_online_velms", R"({"success":true,"online":null})",
             R"({"success":true,"online":null,"count":null,"error":null})"},
        Case{"get_online_velms", R"({"success":true,"count":2147483647})",
             R"({"success":true,"online":null,"count":2147483647,"error":null})"},
        Case{"get_online_velms", R"({"success":true,"count":-2147483648})",
             R"({"success":true,"online":null,"count":-2147483648,"error":null})"},
        Case{"get_online_velms", R"({"success":true,"count":2147483648})",
             "Failed to parse get-online-velms response: invalid value: integer `2147483648`, expected i32"},
        Case{"get_online_velms", R"({"success":true,"count":-2147483649})",
             "Failed to parse get-online-velms response: invalid value: integer `-2147483649`, expected i32"},
        Case{"get_online_velms", R"({"success":true,"count":3.0})",
             "Failed to parse get-online-velms response: invalid type: floating point `3.0`, expected i32"},
        Case{"get_online_velms", R"({"success":false,"error":"offline"})",
             R"({"success":false,"online":null,"count":null,"error":"offline"})"},
        Case{"get_online_velms", R"([true,["c"],1,null])", R"({"success":true,"online":["c"],"count":1,"error":null})"},
        Case{"get_online_velms", R"("yes")",
             R"(Failed to parse get-online-velms response: invalid type: string "yes", expected struct OnlineVelmsResponse)"}));

// One complete element, with the five keys in the order in which the record writes them. That lets
// the same text be spliced into a reply as input and into the expected output unchanged; with the
// keys in another order, or with a further key, it could no longer serve as both. It must stay an
// object without surrounding brackets, because the rows add the brackets and the comma themselves.
const std::string kPending =
    R"({"relay_id":"r1","from_commitment":"c1","from_name":"Ada","conversation_id":"k1","block_hash":"h1"})";

// Elements follow the same two forms as replies, and one list may mix them:
// ["r2","c2","Bo","k2","h2"] is written as an object with "r2" under relay_id and "h2" under
// block_hash. A failure inside an element names the element's record or field, not its place in
// the list, so four entries give "PendingIntroduction with 5 elements". An absent or null list is
// written as null, while an empty one stays [], which keeps the two apart for the page. Key order
// in the input does not matter: accepted_at comes before commitment in one row and is written
// last.
INSTANTIATE_TEST_SUITE_P(
    IntroductionsAndConnections, PeerReplyTable,
    ::testing::Values(
        Case{"get_pending_introductions", R"({"success":true,"pending":[)" + kPending + R"(,["r2","c2","Bo","k2","h2"]]})",
             R"({"success":true,"pending":[)" + kPending +
                 R"(,{"relay_id":"r2","from_commitment":"c2","from_name":"Bo","conversation_id":"k2","block_hash":"h2"}],"error":null})"},
        // One element without a key fails the whole reply, also after a good one.
        Case{"get_pending_introductions",
             R"({"success":true,"pending":[)" + kPending +
                 R"(,{"relay_id":"r2","from_commitment":"c2","from_name":"Bo","conversation_id":"k2"}]})",
             "Failed to parse get-pending-introductions response: missing field `block_hash`"},
        Case{"get_pending_introductions", R"({"success":true,"pending":null})",
             R"({"success":true,"pending":null,"error":null})"},
        Case{"get_pending_introductions", R"({"success":true,"pending":"r1"})",
             R"(Failed to parse get-pending-introductions response: invalid type: string "r1", expected a sequence)"},
        Case{"get_pending_introductions", R"({"success":true,"pending":[["r","c","n","k"]]})",
             "Failed to parse get-pending-introductions response: invalid length 4, expected struct "
             "PendingIntroduction with 5 elements"},
        Case{"get_connections", R"({"success":true})", R"({"success":true,"connections":null,"error":null})"},
        Case{"get_connections", R"({"success":true,"connections":[]})", R"({"success":true,"connections":[],"error":null})"},
        // Further keys of a connection (a public key) are dropped.
        Case{"get_connections",
             R"({"success":true,"connections":[{"public_key":"02ab","accepted_at":"2024-01-02T03:04:05Z","name":"Ada","commitment":"c1"}]})",
             R"({"success":true,"connections":[{"commitment":"c1","name":"Ada","accepted_at":"2024-01-02T03:04:05Z"}],"error":null})"},
        Case{"get_connections", R"({"success":true,"connections":[{"commitment":"c1","name":"Ada","accepted_at":null}]})",
             "Failed to parse get-connections response: invalid type: null, expected a string"},
        Case{"get_connections", R"({"success":true,"connections":[],"error":null})",
             R"({"success":true,"connections":[],"error":null})"},
        Case{"get_connections", R"({"connections":[]})", "Failed to parse get-connections response: missing field `success`"},
        Case{"send_introduction", R"([true,"r","sent"])",
             "Failed to parse send-introduction response: invalid length 3, expected struct IntroductionResponse with 4 "
             "elements"},
        Case{"send_introduction", R"([true,"r","sent",null,null])",
             "Failed to parse send-introduction response: invalid length 5, expected fewer elements in array"},
        Case{"send_introduction", R"({"success":true,"relay_id":"r9","status":"queued"})",
             R"({"success":true,"relay_id":"r9","status":"queued","error":null})"},
        Case{"accept_introduction", R"([true,"Ada","c1",null])",
             R"({"success":true,"from_name":"Ada","from_commitment":"c1","error":null})"},
        Case{"accept_introduction", R"({"success":"true"})",
             R"(Failed to parse accept-introduction response: invalid type: string "true", expected a boolean)"},
        Case{"evaluate_introduction",
             R"({"success":true,"recommendation":"accept","reasoning":"kind","response_message":"Hello!"})",
             R"({"success":true,"recommendation":"accept","reasoning":"kind","response_message":"Hello!","error":null})"},
        Case{"evaluate_introduction", R"({"success":"true"})",
             R"(Failed to parse evaluate-introduction response: invalid type: string "true", expected a boolean)"},
        Case{"generate_introduction", R"({"success":true,"message":"Hi, I am Ada"})",
             R"({"success":true,"message":"Hi, I am Ada","error":null})"},
        Case{"generate_introduction", R"([true,"m"])",
             "Failed to parse generate-introduction response: invalid length 2, expected struct "
             "GenerateIntroductionResponse with 3 elements"},
        Case{"generate_introduction", R"(7)",
             "Failed to parse generate-introduction response: invalid type: integer `7`, expected struct "
             "GenerateIntroductionResponse"}));

// The composed introduction is written exactly as the generic success reply with the same values.
TEST(PeerRecords, GenerateIntroductionIsWrittenAsTheGenericSuccessReply) {
  // The third string is empty because the expectation comes from serialize_generic_success and not
  // from the case. The reply leaves out "error" and the generic value holds std::nullopt there, so
  // the comparison also covers how a missing error is written: both must give a null under that
  // key. If a field were added to only one of the two records, or their order changed in one, this
  // test would fail while the rows above might still be adjusted to pass.
  const auto written = shell::testing::read_through_row({"generate_introduction", R"({"success":true,"message":"m"})", ""});
  EXPECT_EQ(written, model::serialize_generic_success({true, "m", std::nullopt}));
}

}  // namespace
