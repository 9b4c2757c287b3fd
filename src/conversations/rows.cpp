/*
 * Describes the chat and peer-network commands as data, one row per command, and leaves running
 * them to the dispatcher. A row names the arguments in the order they are read, then its guards,
 * time limit and resend mark, then what goes to the backend and how the reply is read. Argument
 * reading, rate limit and identifier checks come before the request in that order, so a refused
 * call sends nothing. command_rows supplies the rows; install_commands then adds to a table of
 * them the handlers and list checks that a row cannot express.
 */
#include "conversations/rows.hpp"

#include <optional>
#include <utility>

#include "conversations/chat_commands.hpp"
#include "conversations/chat_records.hpp"
#include "conversations/peer_commands.hpp"
#include "conversations/peer_records.hpp"
#include "conversations/turn_records.hpp"
#include "model/generic_success.hpp"

namespace conversations {

// The password is a parameter of many rows but stands in no send list: it travels beside the
// arguments as a secret. A send_message for u1, v1 and "m" goes out with the arguments "u1", "v1",
// "m" and the secret password. A row without never_resent is sent again after a time-out and may
// end in a one-shot run of the backend, so a command that must not act twice needs the mark.
dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  // Rows land in the list in the order of these calls, which is alphabetical by command name.
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- conversations and peer network ----
  add(cmd("accept_introduction", {T("userId"), T("velmId"), T("relayId"), T("password")})
          .uv()
          .check("relayId")
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("relayId")})
          .reply<conversations::AcceptIntroductionResponse>());
  // Its handler writes the image to a temporary file and sends the file's path in its place.
  add(cmd("analyze_image", {T("userId"), T("velmId"), T("imageBase64"), T("userMessage"), T("password")})
          .rate("analyze_image")
          .reply<conversations::AnalyzeImageResponse>());
  // A missing or null spokenChars goes out as "0" and 42 as "42", so the backend finds three
  // arguments either way; 1.5 is refused as no integer. The 10 second limit keeps a cancel from
  // waiting as long as the turn it stops, and repeating it after a time-out is allowed.
  add(cmd("cancel_stream", {T("userId"), T("velmId"), T("password"), OI64("spokenChars")})
          .timeout(10)
          .send({arg("userId"), arg("velmId"), or_default("spokenChars", "0")})
          .answers<model::GenericSuccessResponse>());
  // Group conversations. Each turn may write the velms' chains: continue, inject and lock-in are
  // never sent twice. The participant list travels as the caller's JSON text. A continuation
  // answers the next turn, nothing once the conversation has ended, or a failure; the replies the
  // interface does not read stay untyped.
  add(cmd("continue_multi_velm_conversation",
          {T("userId"), T("conversationId"), T("password"), OB("skipTools"), OT("participantIds")})
          .u()
          .check("conversationId")
          .never_resent()
          .send({arg("userId"), arg("conversationId"), or_default("skipTools", "false"), if_given("participantIds")})
          .answers<std::optional<conversations::ConversationTurn>>());
  // The checks here cover the two plain ids; the ids inside localVelms and remoteConnections are
  // checked by what install_peer_commands adds. The flag names are the backend's and differ from
  // the argument names, as with --local-velm-ids for localVelms, so renaming one side must leave
  // the other alone.
  add(cmd("continue_p2p_conversation", {T("userId"), T("conversationId"), T("sessionId"), T("localVelms"),
                                        T("remoteConnections"), T("password")})
          .u()
          .check("conversationId")
          .check("sessionId")
          .never_resent()
          .send({arg("userId"), flag("--conversation-id", "conversationId"), flag("--session-id", "sessionId"),
                 flag("--local-velm-ids", "localVelms"), flag("--remote-connections", "remoteConnections")})
          .answers<conversations::P2PTurnResponse>());
  // There is no conversation or session id to check yet. The velm ids and commitments inside the
  // two lists are checked through install_peer_commands, while the topic is free text.
  add(cmd("create_p2p_session",
          {T("userId"), T("velmId"), T("localVelms"), T("remoteCommitments"), T("topic"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), flag("--local-velm-ids", "localVelms"),
                 flag("--remote-commitments", "remoteCommitments"), flag("--topic", "topic")})
          .reply<conversations::P2PSessionResponse>());
  add(cmd("end_multi_velm_conversation", {T("userId"), T("conversationId"), B("anchor"), T("password")})
          .u()
          .check("conversationId")
          .send({arg("userId"), arg("conversationId"), arg("anchor")})
          .answers<model::GenericSuccessResponse>());
  // fromName and introMessage are positional, so their order in send is part of the contract with
  // the backend. Both are free text and pass no identifier check.
  add(cmd("evaluate_introduction", {T("userId"), T("velmId"), T("fromName"), T("introMessage"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("fromName"), arg("introMessage")})
          .reply<conversations::EvaluateIntroductionResponse>());
  // Only toCommitment is an identifier and checked as one; the name and description beside it are
  // free text.
  add(cmd("generate_introduction",
          {T("userId"), T("velmId"), T("toCommitment"), T("toName"), T("toDescription"), T("password")})
          .uv()
          .check("toCommitment")
          .send({arg("userId"), arg("velmId"), arg("toCommitment"), arg("toName"), arg("toDescription")})
          .reply<conversations::GenerateIntroductionResponse>());
  // The command takes no password, and no_secret says so; get_p2p_sessions and
  // get_pending_introductions, which also read by user and velm, do require one.
  add(cmd("get_connections", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<conversations::ConnectionsResponse>());
  // The reply has no record here and is handed on as untyped JSON.
  add(cmd("get_next_speaker", {T("userId"), T("conversationId"), T("password")})
          .u()
          .check("conversationId")
          .send({arg("userId"), arg("conversationId")})
          .answers<model::json>());
  add(cmd("get_online_velms", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .reply<conversations::OnlineVelmsResponse>());
  add(cmd("get_p2p_sessions", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<conversations::P2PSessionsResponse>());
  add(cmd("get_pending_introductions", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<conversations::PendingIntroductionsResponse>());
  add(cmd("inject_multi_velm_user_message", {T("userId"), T("conversationId"), T("message"), T("password")})
          .u()
          .check("conversationId")
          .never_resent()
          .send({arg("userId"), arg("conversationId"), arg("message")})
          .answers<model::json>());
  // The block as the hub relayed it, whole, as JSON text; its creator's commitment beside it.
  add(cmd("inject_p2p_block", {T("userId"), T("conversationId"), T("sessionId"), T("blockData"), T("fromCommitment"),
                               T("localVelms"), T("remoteConnections"), T("password")})
          .u()
          .check("conversationId")
          .check("sessionId")
          .check("fromCommitment")
          .never_resent()
          .send({arg("userId"), flag("--conversation-id", "conversationId"), flag("--session-id", "sessionId"),
                 flag("--block-data", "blockData"), flag("--from-commitment", "fromCommitment"),
                 flag("--local-velm-ids", "localVelms"), flag("--remote-connections", "remoteConnections")})
          .answers<model::GenericSuccessResponse>());
  // participantIds travels behind its own flag and is left out, flag included, when not given. In
  // continue_multi_velm_conversation it is positional instead, which is why skipTools before it is
  // filled with "false" rather than dropped: otherwise the list would slide into its place.
  add(cmd("lock_in_multi_velm_response",
          {T("userId"), T("conversationId"), I64("timestamp"), T("password"), OT("participantIds")})
          .u()
          .check("conversationId")
          .never_resent()
          .send({arg("userId"), arg("conversationId"), arg("timestamp"),
                 flag_if_given("--participant-ids", "participantIds")})
          .answers<model::json>());
  // The remote velm's commitment is checked like a local id, but its name, message and context are
  // free text. Each goes behind a flag, so none depends on its position.
  add(cmd("process_p2p_message", {T("userId"), T("velmId"), T("fromName"), T("fromCommitment"), T("message"),
                                  T("context"), T("password")})
          .uv()
          .check("fromCommitment")
          .never_resent()
          .send({arg("userId"), arg("velmId"), flag("--from-name", "fromName"),
                 flag("--from-commitment", "fromCommitment"), flag("--message", "message"),
                 flag("--conversation-context", "context")})
          .reply<conversations::ProcessP2PMessageResponse>());
  // Unlike accept_introduction this row has no never_resent mark, so a rejection that times out is
  // sent again.
  add(cmd("reject_introduction", {T("userId"), T("velmId"), T("relayId"), T("password")})
          .uv()
          .check("relayId")
          .send({arg("userId"), arg("velmId"), arg("relayId")})
          .answers<model::GenericSuccessResponse>());
  // Runs turns of the velms, so it is never sent twice; its user and conversation ids name stored
  // data and are checked like every other command's. The excluded ids go on as given.
  add(cmd("run_background_turns", {T("userId"), T("conversationId"), T("excludeVelmIds"), T("password")})
          .u()
          .check("conversationId")
          .never_resent()
          .send({arg("userId"), arg("conversationId"), arg("excludeVelmIds")})
          .answers<model::json>());
  // Its values handler hands on web addresses only.
  add(cmd("save_image", {T("userId"), T("velmId"), T("imageUrl")}).no_secret().reply<conversations::SaveImageResponse>());
  // never_resent keeps a slow reply from delivering the same introduction twice; the caller gets
  // the time-out as the answer instead.
  add(cmd("send_introduction", {T("userId"), T("velmId"), T("toCommitment"), T("message"), T("password")})
          .uv()
          .check("toCommitment")
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("toCommitment"), arg("message")})
          .reply<conversations::IntroductionResponse>());
  // A turn may run for 300 seconds, and as it is never sent again, the time-out is its final
  // answer. The rate limit is tested before the ids, so a call made too soon is refused for that
  // even when its user id is empty.
  add(cmd("send_message", {T("userId"), T("velmId"), T("message"), T("password")})
          .rate("send_message")
          .uv()
          .timeout(300)
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("message")})
          .reply<conversations::ChatResponse>());
  // Shares the rate key "send_message" with the plain send, so switching between the two does not
  // get round the limit: with a streaming send at 0 ms, a plain one at 499 ms is told to wait 1 ms
  // and one at 500 ms passes. The sends entries tie each event name to the record it carries.
  add(cmd("send_message_streaming", {T("userId"), T("velmId"), T("message"), T("password")})
          .rate("send_message")
          .uv()
          .timeout(300)
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("message")})
          .sends<conversations::TtsTextToken>("tts-text-token")
          .sends<conversations::TtsAudioReady>("tts-audio-ready")
          .sends<conversations::TtsStreamEnd>("tts-stream-end")
          .reply<conversations::ChatResponse>());
  add(cmd("send_p2p_user_message", {T("userId"), T("conversationId"), T("sessionId"), T("message"), T("localVelms"),
                                    T("remoteConnections"), T("password")})
          .u()
          .check("conversationId")
          .check("sessionId")
          .never_resent()
          .send({arg("userId"), flag("--conversation-id", "conversationId"), flag("--session-id", "sessionId"),
                 flag("--message", "message"), flag("--local-velm-ids", "localVelms"),
                 flag("--remote-connections", "remoteConnections")})
          .answers<conversations::P2PTurnResponse>());
  // conversationMode is read after the password yet sent right behind initialPrompt: the parameter
  // list sets the reading order, the send list alone the order on the request line.
  add(cmd("start_multi_velm_conversation",
          {T("userId"), T("velmIdsStr"), T("initialPrompt"), T("password"), T("conversationMode")})
          .u()
          .send({arg("userId"), arg("velmIdsStr"), arg("initialPrompt"), arg("conversationMode")})
          .answers<conversations::GroupStartResponse>());
  // Starts a conversation and its first turn: never sent twice, like the turns after it.
  add(cmd("start_p2p_conversation", {T("userId"), T("localVelms"), T("remoteConnections"), T("sessionId"),
                                     T("initialPrompt"), T("password")})
          .u()
          .check("sessionId")
          .never_resent()
          .send({arg("userId"), flag("--local-velm-ids", "localVelms"), flag("--remote-connections", "remoteConnections"),
                 flag("--session-id", "sessionId"), flag("--initial-prompt", "initialPrompt")})
          .answers<conversations::P2PTurnResponse>());
  return r;
}

// Changes the table in place and expects the rows of command_rows to be in it already.
void install_commands(dispatch::CommandTable& table) {
  install_chat_commands(table);
  install_peer_commands(table);
}

}  // namespace conversations
