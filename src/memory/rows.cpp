#include "memory/rows.hpp"

#include <utility>

#include "memory/records.hpp"
#include "model/generic_success.hpp"

namespace memory {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- memory chain, sessions and owner knowledge ----
  // Its handler announces a successful anchoring as "anchor-complete".
  add(cmd("anchor_session", {T("userId"), T("velmId"), T("password")})
          .rate("anchor_session")
          .never_resent()
          .send({arg("userId"), arg("velmId")})
          .sends<AnchorComplete>("anchor-complete")
          .answers<memory::AnchorSessionResponse>());
  add(cmd("check_sessions", {T("userId"), T("velmId")})
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .answers<memory::SessionCheckResponse>());
  add(cmd("delete_session_block", {T("userId"), T("velmId"), I32("blockNumber"), T("password"), OI64("timestamp")})
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("blockNumber"), if_given("timestamp")})
          .answers<model::json>());
  add(cmd("discard_last_block", {T("userId"), T("velmId"), T("password")})
          .never_resent()
          .send({arg("userId"), arg("velmId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("discard_session", {T("userId"), T("velmId"), T("password")})
          .never_resent()
          .send({arg("userId"), arg("velmId")})
          .answers<memory::DiscardSessionResponse>());
  add(cmd("get_block_preferences", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .reply<memory::BlockPreferencesResponse>());
  add(cmd("get_velm_blocks", {T("userId"), T("velmId"), T("password"), OI32("limit"), OI32("offset")})
          .uv()
          .send({arg("userId"), arg("velmId"), or_default("limit", "100"), or_default("offset", "0")})
          .answers<memory::VelmBlocksResponse>());
  add(cmd("update_block_preferences",
          {T("userId"), OB("individualAutoAnchor"), OI32("individualAnchorThreshold"), OB("groupAutoAnchor"),
           OI32("groupAnchorThreshold"), OB("autoSyncIpfsOnAnchor"), OB("autoSyncIpfsPeriodic"),
           OI32("autoSyncIpfsInterval")})
          .u()
          .no_secret()
          // Only the preferences given, each flag followed by its value, always in this order.
          .send({arg("userId"), flag_if_given("--individual-auto-anchor", "individualAutoAnchor"),
                 flag_if_given("--individual-anchor-threshold", "individualAnchorThreshold"),
                 flag_if_given("--group-auto-anchor", "groupAutoAnchor"),
                 flag_if_given("--group-anchor-threshold", "groupAnchorThreshold"),
                 flag_if_given("--auto-sync-ipfs-on-anchor", "autoSyncIpfsOnAnchor"),
                 flag_if_given("--auto-sync-ipfs-periodic", "autoSyncIpfsPeriodic"),
                 flag_if_given("--auto-sync-ipfs-interval", "autoSyncIpfsInterval")})
          .reply<memory::BlockPreferencesResponse>());

  // Owner facts and the chain sync. The fact commands carry the owner's private facts among their
  // values: they never fall back to a one-shot run, where those would stand in its argument list.
  // Writing a fact or syncing the chain is never sent twice.
  add(cmd("set_owner_info_field", {T("userId"), T("velmId"), T("password"), T("category"), T("key"), T("value"),
                                   OT("sensitivity"), OT("source"), OI32("confidence"), OT("blockId")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key"), arg("value"), or_empty("sensitivity"),
                 or_default("source", "explicit"), or_default("confidence", "100"), if_given("blockId")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("delete_owner_info_field", {T("userId"), T("velmId"), T("password"), T("category"), T("key")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("update_owner_info_sensitivity",
          {T("userId"), T("velmId"), T("password"), T("category"), T("key"), T("sensitivity")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key"), arg("sensitivity")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("get_owner_info", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<memory::OwnerInfoResponse>());
  add(cmd("sync_to_chain", {T("userId"), T("velmId"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .reply<memory::SyncToChainResponse>());

  // The chain-state cache's previews and watchers, recall and the prompt inspections. The
  // interface reads neither inspection nor the watcher's start: their replies stay untyped.
  add(cmd("get_context_preview", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), lit("--velm-id"), arg("velmId")})
          .answers<memory::ContextPreviewResponse>());
  // Sends no user id and no password; the velm id still names a folder of the backend's data.
  add(cmd("get_debug_prompt", {T("velmId")})
          .no_secret()
          .send({arg("velmId")})
          .answers<model::json>());
  add(cmd("get_system_prompt_preview", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), lit("--velm-id"), arg("velmId")})
          .answers<model::json>());
  add(cmd("recall_last_context", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .answers<memory::RecallLastContextResponse>());
  add(cmd("start_event_watcher_cmd", {T("userId"), T("velmId"), T("password")})
          .uv()
          .sub("watch-events")
          .send({arg("userId"), arg("velmId")})
          .sends<ChainStateEvent>("chain-state-event")
          .answers<model::json>());
  // No password, also when the caller gives one.
  add(cmd("stop_event_watcher_cmd", {T("userId"), T("velmId")})
          .uv()
          .sub("stop-watch-events")
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .answers<model::GenericSuccessResponse>());
  return r;
}

}  // namespace memory
