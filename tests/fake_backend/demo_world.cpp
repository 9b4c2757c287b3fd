// The demo's world: see demo_world.hpp. The state is one JSON object in the file named by
// FAKE_BACKEND_WORLD, read at every answer and written back (beside it, then renamed over it) after
// every change:
//   folders        where the demo may write files (a backup chosen elsewhere is refused)
//   velms          the velm list
//   wallets        velm id -> {"balance": satoshis, "history": [entries], "pending": [spends the velm
//                  proposed], "approving": the spend whose approval was prepared last}
//   fees           {"send": satoshis, "sweep": satoshis}
//   in_wallet      category id -> the velm record the owner's wallet holds (the scan's import)
//   ipfs           content id -> the velm records of an account backup; ipfs_list the listed ones
//   pending_mints  pending id -> {"velm": record, "category_id": .., "commitment": ..}
//   games          game id -> the chess game (the interface's record); playing: velm id -> its game id
//   game_stats     velm id -> its chess record (the interface's stats; none: no game played)
//   blocks         velm id -> {"session_blocks", "permanent_blocks"} (none: its genesis block only)
//   anchors        velm id -> the anchors its chain has had (none: 0); each anchor of a session adds one
//   accounts       user id -> {"password": the master password} (none until its first sign-in)
//   keys           address -> the public key that belongs to it (the key lookup's answers)
//   pending_transfers  pending id -> {"velm_id", "recipient_address"}; transferred: pending id ->
//                  {"recipient_address", "txid"} of the finalized ones
//   group_script   {"first", "turns": [texts], "answer"}: what a group conversation's velms say
//   groups         conversation id -> {"velms": the named velm ids, "spoken": the turns given,
//                  "last": the last turn number, "next": the index of the next speaker}
//   silent_note    added to the reply of a velm without a voice
//   made           a counter for new ids
//   p2p            session id -> {"last": the last turn number, "given": the last turn continue gave
//                  as scripted, "given_number": the number it was given, "spoken": the turns of
//                  the conversation's script given} (a new session's id names its peers'
//                  commitments; a local velm's turn is spoken by the velm whose turn it is, the
//                  script's {me}, {peer} and {said} filled in)
//   p2p_peers      a peer's commitment -> {"name", "opening", "answers": [texts]}: in a conversation
//                  with that peer, the opening and the user's velm's answer to each of the peer's
//                  lines (the demo's hub has the peer say them), the last one ending it
//   p2p_local      {"opening", "turns": [texts]}: a conversation of the user's own velms only, each
//                  turn spoken by the next of them in the order named, the last one ending it

#include "demo_world.hpp"

#include "demo_chess.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace demo_world {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::mutex world_mutex;

std::string world_path() {
  const char* v = std::getenv("FAKE_BACKEND_WORLD");
  return v ? v : "";
}

json load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  json world = json::parse(f, nullptr, false);
  return world.is_object() ? world : json::object();
}

void save(const std::string& path, const json& world) {
  const std::string next = path + ".next";
  {
    std::ofstream f(next, std::ios::binary | std::ios::trunc);
    f << world.dump(1);
  }
  std::error_code ignored;
  fs::rename(next, path, ignored);
}

std::string arg(const json& args, std::size_t i) {
  return i < args.size() && args[i].is_string() ? args[i].get<std::string>() : "";
}

// The value after a flag, or empty.
std::string flag(const json& args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return arg(args, i + 1);
  }
  return "";
}

json ok(json result) { return json{{"result", std::move(result)}}; }
json refused(const std::string& error) { return ok(json{{"success", false}, {"error", error}}); }

long long now_s() { return static_cast<long long>(std::time(nullptr)); }

std::string iso_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

json& velms_of(json& world) {
  if (!world["velms"].is_array()) world["velms"] = json::array();
  return world["velms"];
}

json* find_velm(json& world, const std::string& id) {
  for (auto& v : velms_of(world)) {
    if (v.value("velm_id", "") == id) return &v;
  }
  return nullptr;
}

// Whether `path` lies inside one of the world's folders.
bool inside_folders(const json& world, const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  for (const auto& folder : world.value("folders", json::array())) {
    if (!folder.is_string()) continue;
    const fs::path root = fs::weakly_canonical(fs::absolute(folder.get<std::string>(), ec), ec);
    if (ec) continue;
    const auto rel = file.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") return true;
  }
  return false;
}

std::string folders_text(const json& world) {
  std::string text;
  for (const auto& folder : world.value("folders", json::array())) {
    if (!folder.is_string()) continue;
    if (!text.empty()) text += ", ";
    text += folder.get<std::string>();
  }
  return text;
}

std::string slug(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "velm" : out;
}

// A new velm record from the creation flags (create-velm, prepare-velm-mint); its picture is
// copied into the demo's first folder, as the backend keeps a velm's picture itself.
json created_velm(json& world, const json& args) {
  const long long made = world.value("made", 0LL) + 1;
  world["made"] = made;
  const std::string name = flag(args, "--name");
  const std::string id = "v-" + slug(name) + "-" + std::to_string(made);
  json v{{"velm_id", id},
         {"name", name},
         {"genesis_prompt", flag(args, "--genesis-prompt")},
         {"ai_provider", flag(args, "--ai-provider")},
         {"ai_model", flag(args, "--ai-model")},
         {"voice_model", flag(args, "--voice-model")},
         {"favorite_color", flag(args, "--favorite-color")},
         {"created_at", iso_now()},
         {"status", "active"},
         {"creator", arg(args, 0)},
         {"birth_timestamp", now_s()},
         {"home_blockchain", "bitcoincash"},
         {"memory_blocks_count", 1}};
  if (const std::string picture = flag(args, "--avatar-file"); !picture.empty()) {
    const auto folders = world.value("folders", json::array());
    if (!folders.empty() && folders[0].is_string()) {
      std::error_code ec;
      const fs::path to = fs::path(folders[0].get<std::string>()) / "avatars" / (id + fs::path(picture).extension().string());
      fs::create_directories(to.parent_path(), ec);
      fs::copy_file(picture, to, fs::copy_options::overwrite_existing, ec);
      if (!ec) v["avatar_local_path"] = to.string();
    }
  }
  return v;
}

json& wallet_of(json& world, const std::string& velm_id) { return world["wallets"][velm_id]; }
bool has_wallet(json& world, const std::string& velm_id) {
  return world["wallets"].is_object() && world["wallets"].contains(velm_id);
}

json entry(const std::string& txid, const std::string& type, long long amount, long long fee, const std::string& to,
           const std::string& memo) {
  std::string id = txid;
  if (id.size() < 64) id.append(64 - id.size(), '0');
  return json{{"txid", id},
              {"tx_type", type},
              {"amount", amount},
              {"fee", fee},
              {"timestamp", now_s() * 1000},
              {"is_confirmed", false},
              {"confirmations", 0},
              {"counterparty", to},
              {"memo", memo},
              {"explorer_url", "https://blockchair.com/bitcoin-cash/transaction/" + id}};
}

std::string bch(long long sats) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%08lld BCH", sats / 100000000, sats % 100000000);
  return text;
}

// Refuses a spend of `amount` and the send fee that the wallet's balance does not cover.
std::optional<json> uncovered(const json& wallet, long long amount, long long fee) {
  const long long balance = wallet.value("balance", 0LL);
  if (amount + fee <= balance) return std::nullopt;
  return refused("Insufficient funds: the wallet holds " + bch(balance) + ", and this spend needs " + bch(amount + fee) +
                 " with its network fee");
}

// The scripted transaction to sign, made one of its own: its first coin is named by a counter, so
// each signed transaction (and so its id) differs, and its first output carries the amount (when
// one is given).
json own_transaction(json& world, json reply, std::optional<long long> amount) {
  const long long made = world.value("made", 0LL) + 1;
  world["made"] = made;
  if (!reply.is_object() || !reply.value("wc_transaction", json()).is_string()) return reply;
  json tx = json::parse(reply["wc_transaction"].get<std::string>(), nullptr, false);
  if (!tx.is_object() || !tx["transaction"]["inputs"].is_array() || tx["transaction"]["inputs"].empty()) return reply;
  char coin[96];
  std::snprintf(coin, sizeof coin, "<Uint8Array: 0x%064llx>", made);
  tx["transaction"]["inputs"][0]["outpointTransactionHash"] = coin;
  if (amount && tx["transaction"]["outputs"].is_array() && !tx["transaction"]["outputs"].empty()) {
    tx["transaction"]["outputs"][0]["valueSatoshis"] = "<bigint: " + std::to_string(*amount) + "n>";
  }
  reply["wc_transaction"] = tx.dump();
  return reply;
}

json* pending_spend(json& wallet, const std::string& tx_id) {
  if (!wallet["pending"].is_array()) return nullptr;
  for (auto& p : wallet["pending"]) {
    if (p.value("tx_id", "") == tx_id) return &p;
  }
  return nullptr;
}

void drop_pending(json& wallet, const std::string& tx_id) {
  if (!wallet["pending"].is_array()) return;
  auto& list = wallet["pending"];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->value("tx_id", "") == tx_id) {
      list.erase(it);
      return;
    }
  }
}

// ---- backup files: the velms encrypted with the backup's password ----
// {"format": kBackupFormat, "kdf": "argon2id13", "salt", "nonce", "check", "ciphertext" (hex)}: the
// key is derived from the password (libsodium's crypto_pwhash, its interactive limits), the text
// sealed with crypto_secretbox. "check" is a keyed hash of a fixed text under that key: it tells a
// wrong password (the check differs) from a damaged file (the check holds, the text does not open).

constexpr const char* kBackupFormat = "velms-demo-backup-sealed";

std::string secret_text(const json& secrets, const char* name) {
  return secrets.is_object() && secrets.value(name, json()).is_string() ? secrets[name].get<std::string>() : "";
}

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// A transaction id the world gives a transaction of its own (64 hex digits): a hash of what it is.
std::string txid_of(const std::string& what) {
  unsigned char out[32];
  if (sodium_init() < 0) return std::string(64, '0');
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(what.data()), what.size(), nullptr, 0);
  return to_hex(out, sizeof out);
}

std::optional<std::vector<unsigned char>> from_hex(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string hex = value.get<std::string>();
  std::vector<unsigned char> out(hex.size() / 2);
  std::size_t size = 0;
  if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &size, nullptr) != 0) return std::nullopt;
  out.resize(size);
  return out;
}

bool derive_key(const std::string& password, const unsigned char* salt, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  return crypto_pwhash(key, sizeof key, password.data(), password.size(), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                       crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The password check of a key: a keyed hash of a fixed text, as hex.
std::string key_check(const unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  static constexpr std::string_view kText = "velms-demo-backup password check";
  unsigned char out[16];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(kText.data()), kText.size(), key, sizeof key);
  return to_hex(out, sizeof out);
}

std::optional<json> seal(const std::string& text, const std::string& password) {
  if (sodium_init() < 0) return std::nullopt;
  unsigned char salt[crypto_pwhash_SALTBYTES];
  unsigned char nonce[crypto_secretbox_NONCEBYTES];
  unsigned char key[crypto_secretbox_KEYBYTES];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(nonce, sizeof nonce);
  if (!derive_key(password, salt, key)) return std::nullopt;
  std::vector<unsigned char> box(text.size() + crypto_secretbox_MACBYTES);
  crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce, key);
  const std::string check = key_check(key);
  sodium_memzero(key, sizeof key);
  return json{{"format", kBackupFormat},
              {"kdf", "argon2id13"},
              {"salt", to_hex(salt, sizeof salt)},
              {"nonce", to_hex(nonce, sizeof nonce)},
              {"check", check},
              {"ciphertext", to_hex(box.data(), box.size())}};
}

constexpr const char* kWrongPassword = "Wrong password: this backup was encrypted with another password";

std::string damaged(const std::string& why) { return "This backup file is damaged: " + why; }

// The sealed text, or why it cannot be had: the file is damaged (a part missing, cut short or
// changed) or the password is not the one it was sealed with.
struct Opened {
  std::optional<std::string> text;
  std::string refusal;
};

Opened open_sealed(const json& file, const std::string& password) {
  if (sodium_init() < 0) return {std::nullopt, "Could not decrypt the backup"};
  const auto salt = from_hex(file.value("salt", json()));
  if (!salt || salt->size() != crypto_pwhash_SALTBYTES) return {std::nullopt, damaged("its salt is missing or unreadable")};
  const auto nonce = from_hex(file.value("nonce", json()));
  if (!nonce || nonce->size() != crypto_secretbox_NONCEBYTES) return {std::nullopt, damaged("its nonce is missing or unreadable")};
  const auto box = from_hex(file.value("ciphertext", json()));
  if (!box || box->size() < crypto_secretbox_MACBYTES) return {std::nullopt, damaged("its encrypted data is missing or cut short")};
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!derive_key(password, salt->data(), key)) return {std::nullopt, "Could not decrypt the backup"};
  const json check = file.value("check", json());
  const bool checked = check.is_string();
  if (checked && check.get<std::string>() != key_check(key)) {
    sodium_memzero(key, sizeof key);
    return {std::nullopt, kWrongPassword};
  }
  std::string text(box->size() - crypto_secretbox_MACBYTES, '\0');
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), box->data(), box->size(),
                                                nonce->data(), key);
  sodium_memzero(key, sizeof key);
  // The password is right (its check holds) and yet the text does not open: the text was changed
  // or cut short. A file without a check cannot tell the two apart.
  if (opened != 0) return {std::nullopt, checked ? damaged("its encrypted data is cut short or changed") : kWrongPassword};
  return {std::move(text), ""};
}

// Adds the velms that are not listed yet; the counts of those added and those already there.
std::pair<int, int> restore(json& world, const json& backup) {
  int imported = 0;
  int skipped = 0;
  for (const auto& v : backup) {
    if (!v.is_object()) continue;
    if (find_velm(world, v.value("velm_id", ""))) {
      ++skipped;
    } else {
      velms_of(world).push_back(v);
      ++imported;
    }
  }
  return {imported, skipped};
}

// ---- memory blocks: Nova's chain from the demo's data, a genesis block for every other velm ----

json genesis_block(const json& velm) {
  return json{{"block_number", 0},
              {"block_type", "GENESIS"},
              {"timestamp", velm.value("birth_timestamp", now_s())},
              {"block_hash", "genesis-" + velm.value("velm_id", "")},
              {"creator", velm.value("velm_id", "")},
              {"content", json{{"velm_name", velm.value("name", "")},
                               {"ai_provider", velm.value("ai_provider", "")},
                               {"ai_model", velm.value("ai_model", "")}}}};
}

// The velm's blocks: {"session_blocks": [...], "permanent_blocks": [...]}.
json chain_of(json& world, const json& velm) {
  const std::string id = velm.value("velm_id", "");
  if (world["blocks"].is_object() && world["blocks"].contains(id) && world["blocks"][id].is_object()) {
    json chain = world["blocks"][id];
    for (const char* part : {"session_blocks", "permanent_blocks"}) {
      if (!chain[part].is_array()) chain[part] = json::array();
      // A block the data names no creator for is the velm's own.
      for (auto& block : chain[part]) {
        if (block.is_object() && !block.value("creator", json()).is_string()) block["creator"] = id;
      }
    }
    return chain;
  }
  return json{{"session_blocks", json::array()}, {"permanent_blocks", json::array({genesis_block(velm)})}};
}

// The list as the screens read it: each velm's "memory_blocks_count" counts the blocks of its
// chain (the permanent ones; a session's blocks join it when anchored).
json listed_velms(json& world) {
  json list = velms_of(world);
  for (auto& v : list) {
    if (v.is_object()) v["memory_blocks_count"] = chain_of(world, v)["permanent_blocks"].size();
  }
  return list;
}

// A block as the context preview lists it: its kind, number, time and the start of what it says.
json preview_of(const json& block) {
  const json content = block.value("content", json::object());
  std::string said = content.is_object() ? content.value("user_message", content.value("summary", std::string())) : "";
  if (said.size() > 80) said = said.substr(0, 80) + "...";
  json preview{{"block_type", block.value("block_type", "")}, {"block_number", block.value("block_number", 0)}, {"preview", said}};
  if (const auto at = block.find("timestamp"); at != block.end() && at->is_number()) preview["timestamp"] = *at;
  return preview;
}

json preview_list(const json& blocks) {
  json list = json::array();
  for (const auto& b : blocks) list.push_back(preview_of(b));
  return json{{"count", list.size()}, {"blocks", list}};
}

// How many of the chain's newest permanent blocks the context holds as recent memories.
constexpr std::size_t RECENT_PERMANENT = 10;

// The chain's newest permanent blocks, newest first.
json recent_permanent(const json& permanent) {
  json recent = json::array();
  for (auto it = permanent.rbegin(); it != permanent.rend() && recent.size() < RECENT_PERMANENT; ++it) recent.push_back(*it);
  return preview_list(recent);
}

// The blocks of a chain counted by type.
json block_counts(const json& session, const json& permanent) {
  json counts = json::object();
  for (const json* part : {&session, &permanent}) {
    for (const auto& b : *part) {
      const std::string type = b.is_object() ? b.value("block_type", "") : "";
      if (!type.empty()) counts[type] = counts.value(type, 0) + 1;
    }
  }
  return counts;
}

// The anchors a velm's chain has had: those the data names (`anchors`) and those made since.
long long anchors_of(const json& world, const std::string& id) {
  const json anchors = world.value("anchors", json::object());
  return anchors.is_object() && anchors.value(id, json()).is_number_integer() ? anchors[id].get<long long>() : 0;
}

// The context preview counts the velm's chain as the Block Browser lists it: its session's blocks
// (listed too, as the context holds them), its permanent ones and the chain's total; the rest is
// the scripted answer's.
std::optional<json> context_answer(json& world, const std::string& command, const json& args, const json& base) {
  if (command != "get-context-preview") return std::nullopt;
  const std::string id = flag(args, "--velm-id");
  const json* velm = find_velm(world, id);
  if (!velm) return refused("No velm is listed under " + id);
  const json chain = chain_of(world, *velm);
  const auto& session = chain["session_blocks"];
  const auto& permanent = chain["permanent_blocks"];
  json reply = base.is_object() ? base : json{{"success", true}};
  if (!reply["active_context"].is_object()) reply["active_context"] = json::object();
  json& counted = reply["active_context"]["chain"];
  if (!counted.is_object()) counted = json::object();
  counted["total_blocks"] = session.size() + permanent.size();
  counted["permanent_blocks"] = permanent.size();
  counted["session_blocks"] = session.size();
  if (!permanent.empty()) {
    counted["genesis_hash"] = permanent.front().value("block_hash", "");
    counted["latest_block_hash"] = permanent.back().value("block_hash", "");
  }
  counted["block_counts"] = block_counts(session, permanent);
  // The stats count the same chain: its anchors and its blocks by type.
  json& stats = reply["active_context"]["stats"];
  if (!stats.is_object()) stats = json::object();
  stats["total_anchors"] = anchors_of(world, id);
  stats["block_counts"] = counted["block_counts"];
  if (!reply["short_term_memory"].is_object()) reply["short_term_memory"] = json::object();
  reply["short_term_memory"]["session"] = preview_list(session);
  reply["short_term_memory"]["recent_permanent"] = recent_permanent(permanent);
  if (!reply["short_term_memory"]["semantic_recalls"].is_object()) reply["short_term_memory"]["semantic_recalls"] = preview_list(json::array());
  // The settings as the card and Model Settings saved them: the voice and the model mode.
  json& settings = reply["active_context"]["settings"];
  if (!settings.is_object()) settings = json::object();
  settings["voice_model"] = velm->value("voice_model", "");
  settings["tts_enabled"] = velm->value("tts_enabled", false);
  const json modes = world.value("modes", json::object()).value(id, json::object());
  const bool revolver = modes.value("revolver_mode", false), autonomous = modes.value("autonomous_mode", false);
  settings["revolver_mode_enabled"] = revolver;
  settings["autonomous_mode_enabled"] = autonomous;
  settings["model_locked"] = modes.value("model_locked", false);
  settings["model_locked_to"] = modes.value("locked_to", json());
  settings["revolver_mode_pool"] = modes.value("revolver_mode_pool", json::array());
  settings["autonomous_mode_pool"] = modes.value("autonomous_mode_pool", json::array());
  settings["model_mode"] = revolver ? "revolver" : autonomous ? "autonomous" : "manual";
  return ok(reply);
}

std::optional<json> blocks_answer(json& world, bool& changed, const std::string& command, const json& args) {
  if (command != "get-velm-blocks" && command != "anchor-session" && command != "discard-session" &&
      command != "check-sessions" && command != "delete-session-block" && command != "discard-last-block") {
    return std::nullopt;
  }
  json* velm = find_velm(world, arg(args, 1));
  if (!velm) return refused("No velm is listed under " + arg(args, 1));
  json chain = chain_of(world, *velm);
  if (command == "get-velm-blocks") {
    return ok(json{{"success", true}, {"session_blocks", chain["session_blocks"]}, {"permanent_blocks", chain["permanent_blocks"]}});
  }
  if (command == "check-sessions") return ok(json{{"has_session", !chain["session_blocks"].empty()}});
  json& session = chain["session_blocks"];
  if (command == "delete-session-block" || command == "discard-last-block") {
    // One block of the session: the one of the number given, or the newest.
    auto it = session.end();
    if (command == "delete-session-block") {
      const long long number = std::atoll(arg(args, 2).c_str());
      it = std::find_if(session.begin(), session.end(), [&](const json& b) { return b.value("block_number", 0LL) == number; });
      if (it == session.end()) return refused("No session block is numbered " + arg(args, 2));
    } else {
      it = std::max_element(session.begin(), session.end(), [](const json& a, const json& b) {
        return a.value("timestamp", 0LL) < b.value("timestamp", 0LL);
      });
      if (it == session.end()) return refused("The session has no block to discard");
    }
    session.erase(it);
    world["blocks"][velm->value("velm_id", "")] = chain;
    changed = true;
    return ok(json{{"success", true}});
  }
  const std::size_t count = session.size();
  if (command == "anchor-session") {
    // The session's blocks, oldest first, take the chain's next numbers.
    json oldest_first = session;
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const json& a, const json& b) { return a.value("timestamp", 0LL) < b.value("timestamp", 0LL); });
    for (auto& block : oldest_first) {
      block["block_number"] = chain["permanent_blocks"].size();
      chain["permanent_blocks"].push_back(block);
    }
  }
  chain["session_blocks"] = json::array();
  world["blocks"][velm->value("velm_id", "")] = chain;
  changed = true;
  if (command == "anchor-session") {
    const std::string id = velm->value("velm_id", "");
    if (count > 0) {
      if (!world["anchors"].is_object()) world["anchors"] = json::object();
      world["anchors"][id] = anchors_of(world, id) + 1;
    }
    return ok(json{{"success", true}, {"blocks_anchored", count}});
  }
  return ok(json{{"success", true}});
}

// ---- chats: each turn joins the velm's session (its short-term memory) ----

// The session block of a chat turn, numbered below the session's lowest (session blocks count
// down from -1 until they are anchored).
json chat_block(const json& chain, const json& velm, const std::string& said, const std::string& answered) {
  long long lowest = 0;
  for (const auto& b : chain["session_blocks"]) lowest = std::min(lowest, b.value("block_number", 0LL));
  return json{{"block_number", lowest - 1},
              {"block_type", "MESSAGE"},
              {"timestamp", now_s()},
              {"creator", velm.value("velm_id", "")},
              {"model_used", velm.value("ai_model", "")},
              {"content", json{{"user_message", said}, {"velm_response", answered}}}};
}

bool has_voice(const json& velm) {
  return velm.value("voice_model", json()).is_string() && !velm.value("voice_model", "").empty();
}

std::optional<json> chat_answer(json& world, bool& changed, const std::string& command, const json& args,
                                const json& base) {
  if (command != "send-message" && command != "send-message-streaming") return std::nullopt;
  json* velm = find_velm(world, arg(args, 1));
  if (!velm) return refused("No velm is listed under " + arg(args, 1));
  json reply = base.is_object() ? base : json{{"success", true}};
  std::string answered = reply.value("response", json()).is_string() ? reply["response"].get<std::string>() : "";
  // Only a velm with a voice speaks; the reply of one without says so.
  if (command == "send-message" && !has_voice(*velm) && world.value("silent_note", json()).is_string()) {
    answered += (answered.empty() ? "" : " ") + world["silent_note"].get<std::string>();
  }
  reply["response"] = answered;
  json chain = chain_of(world, *velm);
  chain["session_blocks"].push_back(chat_block(chain, *velm, arg(args, 2), answered));
  world["blocks"][velm->value("velm_id", "")] = chain;
  changed = true;
  return ok(reply);
}

// ---- group conversations: only the velms a conversation names take turns in it ----

json group_turn(const json& world, const std::string& conversation, const std::string& speaker, long long number,
                const std::string& next, const std::string& message) {
  const json* v = nullptr;
  if (world.contains("velms") && world.at("velms").is_array()) {
    for (const auto& candidate : world.at("velms")) {
      if (candidate.is_object() && candidate.value("velm_id", "") == speaker) v = &candidate;
    }
  }
  return json{{"speaker_id", speaker},
              {"speaker_name", v ? v->value("name", speaker) : speaker},
              {"message", message},
              {"voice_model", v && has_voice(*v) ? v->value("voice_model", "") : ""},
              {"turn_number", number},
              {"conversation_id", conversation},
              {"timestamp", now_s() + number},
              {"next_speaker_id", next}};
}

// The listed velms among `ids`, in their order.
std::vector<std::string> listed_ids(json& world, const json& ids) {
  std::vector<std::string> out;
  if (!ids.is_array()) return out;
  for (const auto& id : ids) {
    if (id.is_string() && find_velm(world, id.get<std::string>()) &&
        std::find(out.begin(), out.end(), id.get<std::string>()) == out.end()) {
      out.push_back(id.get<std::string>());
    }
  }
  return out;
}

std::string script_text(const json& world, const char* part, std::size_t i = 0) {
  const json script = world.value("group_script", json::object());
  const json value = script.is_object() ? script.value(part, json()) : json();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() && i < value.size() && value[i].is_string()) return value[i].get<std::string>();
  return "";
}

std::optional<json> group_answer(json& world, bool& changed, const std::string& command, const json& args) {
  if (command == "start-multi-velm-conversation") {
    json named = json::array();
    const std::string text = arg(args, 1);
    for (std::size_t from = 0; from <= text.size();) {
      const std::size_t comma = std::min(text.find(',', from), text.size());
      if (comma > from) named.push_back(text.substr(from, comma - from));
      from = comma + 1;
    }
    const auto velms = listed_ids(world, named);
    if (velms.empty()) return ok(json{{"error", "No listed velm is named for the conversation"}});
    const long long made = world.value("made", 0LL) + 1;
    world["made"] = made;
    const std::string id = "conv-demo-group-" + std::to_string(made);
    const std::string next = velms[1 % velms.size()];
    world["groups"][id] = json{{"velms", velms}, {"spoken", 0}, {"last", 1}, {"next", 1 % velms.size()}};
    changed = true;
    return ok(json{{"conversation_id", id}, {"first_response", group_turn(world, id, velms[0], 1, next, script_text(world, "first"))}});
  }
  if (command != "continue-multi-velm-conversation" && command != "inject-multi-velm-user-message") return std::nullopt;
  const std::string id = arg(args, 1);
  if (!world["groups"].is_object() || !world["groups"].contains(id)) return json{{"error", "No conversation is going on under " + id}};
  json& group = world["groups"][id];
  // The velms taking part: those the last continuation named, else those the start named.
  std::vector<std::string> velms;
  if (command == "continue-multi-velm-conversation") velms = listed_ids(world, json::parse(arg(args, 3), nullptr, false));
  if (velms.empty()) velms = listed_ids(world, group.value("velms", json::array()));
  else group["velms"] = velms;
  if (velms.empty()) return ok(nullptr);
  const long long last = group.value("last", 0LL);
  const std::size_t at = group.value("next", std::size_t{0}) % velms.size();
  const std::string speaker = velms[at];
  const std::string after = velms[(at + 1) % velms.size()];
  if (command == "continue-multi-velm-conversation") {
    const std::size_t spoken = group.value("spoken", std::size_t{0});
    const std::string text = script_text(world, "turns", spoken);
    if (text.empty()) return ok(nullptr);  // the conversation has no further turn
    group["spoken"] = spoken + 1;
    group["last"] = last + 1;
    group["next"] = (at + 1) % velms.size();
    changed = true;
    return ok(group_turn(world, id, speaker, last + 1, after, text));
  }
  json user = group_turn(world, id, arg(args, 0), last + 1, speaker, arg(args, 2));
  user["speaker_name"] = "You";
  user["voice_model"] = "";
  group["last"] = last + 2;
  group["next"] = (at + 1) % velms.size();
  changed = true;
  return ok(json{{"user_message", user}, {"velm_response", group_turn(world, id, speaker, last + 2, after, script_text(world, "answer"))}});
}

// ---- chess: the velm answers any legal move with a legal move of its own ----

json* game_of(json& world, const std::string& velm_id) {
  if (!world["playing"].is_object() || !world["playing"].contains(velm_id)) return nullptr;
  const std::string game_id = world["playing"][velm_id];
  if (!world["games"].is_object() || !world["games"].contains(game_id)) return nullptr;
  return &world["games"][game_id];
}

json player(json& world, const std::string& velm_id) {
  const json* v = find_velm(world, velm_id);
  return json{{"id", velm_id}, {"type", "velm"}, {"name", v ? v->value("name", velm_id) : velm_id}};
}

// Plays a legal move in the game: its entry in the list, the position, and how the game stands.
demo_chess::Outcome play_move(json& game, const demo_chess::Position& before, const demo_chess::Move& move) {
  const demo_chess::Position after = demo_chess::play(before, move);
  const int number = game.value("total_moves", 0) + 1;
  game["moves"].push_back(json{{"move_number", number},
                               {"player", before.white_to_move ? "white" : "black"},
                               {"san", demo_chess::san(before, move)},
                               {"uci", demo_chess::uci(move)}});
  game["total_moves"] = number;
  game["fen"] = demo_chess::to_fen(after);
  game["current_turn"] = after.white_to_move ? "white" : "black";
  const auto outcome = demo_chess::outcome(after);
  if (outcome != demo_chess::Outcome::playing) game["status"] = "completed";
  return outcome;
}

// The velm's chess record as the interface reads it (all zero before its first game).
json& stats_of(json& world, const std::string& velm_id) {
  json& stats = world["game_stats"][velm_id];
  if (!stats.is_object()) {
    stats = json{{"elo", 1200}, {"wins", 0},           {"losses", 0},         {"draws", 0},
                 {"total_games", 0}, {"checkmate_wins", 0}, {"total_xp_earned", 0}};
  }
  return stats;
}

// Counts an ended game in the record of the velm that played it: `winner` is "white", "black" or
// empty for a draw.
void count_game(json& world, const json& game, const std::string& velm_id, const std::string& winner, bool checkmate) {
  const bool velm_white = game["white_player"].value("id", "") == velm_id;
  json& stats = stats_of(world, velm_id);
  stats["total_games"] = stats.value("total_games", 0) + 1;
  if (winner.empty()) {
    stats["draws"] = stats.value("draws", 0) + 1;
  } else if ((winner == "white") == velm_white) {
    stats["wins"] = stats.value("wins", 0) + 1;
    if (checkmate) stats["checkmate_wins"] = stats.value("checkmate_wins", 0) + 1;
  } else {
    stats["losses"] = stats.value("losses", 0) + 1;
  }
}

// The velm's reply: a capture of the most valuable piece it can take, else a legal move picked by
// the position, so a game goes differently with every move the user makes.
demo_chess::Move velm_reply(const demo_chess::Position& p, const std::vector<demo_chess::Move>& moves) {
  const auto value = [&](const demo_chess::Move& m) {
    switch (p.board[static_cast<std::size_t>(m.to)] | 0x20) {
      case 'q': return 9;
      case 'r': return 5;
      case 'b':
      case 'n': return 3;
      case 'p': return 1;
      default: return 0;
    }
  };
  std::size_t best = 0;
  int best_value = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (value(moves[i]) > best_value) {
      best = i;
      best_value = value(moves[i]);
    }
  }
  if (best_value > 0) return moves[best];
  return moves[std::hash<std::string>{}(demo_chess::to_fen(p)) % moves.size()];
}

std::optional<json> chess_answer(json& world, bool& changed, const std::string& command, const json& args) {
  const std::string velm_id = flag(args, "--velm-id");
  if (command == "start-game") {
    const long long made = world.value("made", 0LL) + 1;
    world["made"] = made;
    const std::string game_id = "g-demo-" + std::to_string(made);
    const std::string opponent_id = flag(args, "--opponent-id");
    const json velm = player(world, velm_id);
    const json other = flag(args, "--opponent-type") == "velm" && !opponent_id.empty()
                           ? player(world, opponent_id)
                           : json{{"type", "human"}, {"name", "You"}};
    const bool velm_white = flag(args, "--velm-color") == "white";
    json game{{"game_id", game_id},
              {"game_type", flag(args, "--game-type").empty() ? "chess" : flag(args, "--game-type")},
              {"fen", demo_chess::kStart},
              {"moves", json::array()},
              {"white_player", velm_white ? velm : other},
              {"black_player", velm_white ? other : velm},
              {"status", "active"},
              {"current_turn", "white"},
              {"total_moves", 0},
              {"chat_messages", json::array()},
              {"start_time", iso_now()}};
    world["games"][game_id] = game;
    world["playing"][velm_id] = game_id;
    if (other.value("type", "") == "velm") world["playing"][opponent_id] = game_id;
    changed = true;
    return ok(json{{"success", true}, {"game_id", game_id}, {"fen", game["fen"]},
                   {"white_player", game["white_player"]}, {"black_player", game["black_player"]}});
  }
  if (command == "get-game-state") {
    json* game = game_of(world, velm_id);
    if (!game || game->value("status", "") != "active") return ok(json{{"success", true}, {"has_active_game", false}});
    return ok(json{{"success", true}, {"has_active_game", true}, {"game", *game}});
  }
  if (command == "make-move" || command == "request-velm-move") {
    json* game = game_of(world, velm_id);
    if (!game) return refused("No game is being played");
    if (game->value("status", "") != "active") return refused("The game is over");
    const auto position = demo_chess::from_fen(game->value("fen", ""));
    if (!position) return refused("The game's position cannot be read");
    if (command == "make-move") {
      const json& on_turn = (*game)[position->white_to_move ? "white_player" : "black_player"];
      if (flag(args, "--player-type") == "human" && on_turn.value("type", "") != "human") return refused("Not your turn");
      const std::string text = flag(args, "--move");
      const auto move = demo_chess::find_move(*position, text);
      if (!move) return refused("Illegal move: " + text);
      const auto outcome = play_move(*game, *position, *move);
      changed = true;
      if (outcome != demo_chess::Outcome::playing) {
        const bool mate = outcome == demo_chess::Outcome::checkmate;
        count_game(world, *game, velm_id, mate ? (position->white_to_move ? "white" : "black") : "", mate);
      }
      json reply{{"success", true}, {"fen", (*game)["fen"]}, {"move_number", (*game)["total_moves"]},
                 {"game_over", outcome != demo_chess::Outcome::playing}};
      if (outcome == demo_chess::Outcome::checkmate) {
        reply["result"] = position->white_to_move ? "1-0" : "0-1";
        reply["termination"] = "checkmate";
      } else if (outcome != demo_chess::Outcome::playing) {
        reply["result"] = "1/2-1/2";
        reply["termination"] = outcome == demo_chess::Outcome::stalemate ? "stalemate" : "fifty_moves";
      }
      return ok(reply);
    }
    const auto moves = demo_chess::legal_moves(*position);
    if (moves.empty()) return refused("The velm has no legal move");
    const auto outcome = play_move(*game, *position, velm_reply(*position, moves));
    changed = true;
    if (outcome != demo_chess::Outcome::playing) {
      const bool mate = outcome == demo_chess::Outcome::checkmate;
      count_game(world, *game, velm_id, mate ? (position->white_to_move ? "white" : "black") : "", mate);
    }
    return ok(json{{"success", true},
                   {"game_state", json{{"fen", (*game)["fen"]},
                                       {"moves", (*game)["moves"]},
                                       {"total_moves", (*game)["total_moves"]},
                                       {"status", (*game)["status"]},
                                       {"is_game_over", outcome != demo_chess::Outcome::playing},
                                       {"is_checkmate", outcome == demo_chess::Outcome::checkmate},
                                       {"is_stalemate", outcome == demo_chess::Outcome::stalemate},
                                       {"is_draw", outcome == demo_chess::Outcome::fifty_moves},
                                       {"chat_messages", (*game)["chat_messages"]}}}});
  }
  if (command == "resign-game" || command == "abandon-game" || command == "end-game") {
    if (json* game = game_of(world, velm_id)) {
      // A resignation ends the game for the other side; an abandoned game counts for no one.
      if (command == "resign-game" && game->value("status", "") == "active") {
        const bool velm_resigns = flag(args, "--resigning-player") == "velm";
        const bool velm_white = (*game)["white_player"].value("id", "") == velm_id;
        count_game(world, *game, velm_id, velm_resigns == velm_white ? "black" : "white", false);
      }
      (*game)["status"] = "completed";
      changed = true;
    }
    return ok(json{{"success", true}});
  }
  if (command == "add-game-chat") {
    // The chat of the game under way keeps what was said, by whom.
    json* game = game_of(world, velm_id);
    if (!game || game->value("status", "") != "active") return refused("No game is under way");
    (*game)["chat_messages"].push_back(
        json{{"sender_type", flag(args, "--sender-type")}, {"message", flag(args, "--message")}, {"timestamp", iso_now()}});
    changed = true;
    return ok(json{{"success", true}, {"game_state", json{{"chat_messages", (*game)["chat_messages"]}}}});
  }
  if (command == "get-game-stats") return ok(json{{"success", true}, {"stats", stats_of(world, velm_id)}});
  return std::nullopt;
}

// A velm's model mode as its settings saved it (the lock, revolver and autonomous switches and
// pools), in the world's `modes`; the preferences read it back over the scripted answer.
std::optional<json> modes_answer(json& world, bool& changed, const std::string& command, const json& args, const json& base) {
  static const std::map<std::string, std::string> switches = {
      {"set-model-lock", "model_locked"}, {"set-revolver-mode", "revolver_mode"}, {"set-autonomous-mode", "autonomous_mode"}};
  static const std::map<std::string, std::string> pools = {
      {"set-revolver-mode-pool", "revolver_mode_pool"}, {"set-autonomous-mode-pool", "autonomous_mode_pool"}};
  const std::string velm_id = arg(args, 1);
  json reply = base.is_object() ? base : json{{"success", true}};
  if (auto s = switches.find(command); s != switches.end()) {
    json& saved = world["modes"][velm_id];
    const bool on = arg(args, 2) == "true";
    saved[s->second] = on;
    if (command == "set-model-lock") {
      saved["locked_to"] = on && !arg(args, 3).empty() ? json(arg(args, 3)) : json(nullptr);
      reply["locked"] = on;
      reply["locked_to"] = saved["locked_to"];
    } else {
      reply[command == "set-revolver-mode" ? "revolver_mode" : "enabled"] = on;
    }
    changed = true;
    return ok(reply);
  }
  if (auto p = pools.find(command); p != pools.end()) {
    const json pool = json::parse(arg(args, 2), nullptr, false);
    if (!pool.is_array()) return refused("The pool is not a list: " + arg(args, 2));
    world["modes"][velm_id][p->second] = pool;
    reply["pool"] = pool;
    changed = true;
    return ok(reply);
  }
  const json saved = world.value("modes", json::object()).value(velm_id, json::object());
  if (command == "get-model-preferences") {
    for (const auto& [key, value] : saved.items()) reply[key] = value;
    return ok(reply);
  }
  if (command == "get-revolver-mode-pool" || command == "get-autonomous-mode-pool") {
    const char* key = command == "get-revolver-mode-pool" ? "revolver_mode_pool" : "autonomous_mode_pool";
    if (saved.contains(key)) reply["pool"] = saved[key];
    return ok(reply);
  }
  return std::nullopt;
}

std::optional<json> answer_in(json& world, bool& changed, const std::string& command, const json& args,
                              const json& secrets, const std::optional<json>& scripted) {
  const json base = scripted.value_or(json::object());
  if (auto chess = chess_answer(world, changed, command, args)) return chess;
  if (auto blocks = blocks_answer(world, changed, command, args)) return blocks;
  if (auto chat = chat_answer(world, changed, command, args, base)) return chat;
  if (auto group = group_answer(world, changed, command, args)) return group;
  if (auto modes = modes_answer(world, changed, command, args, base)) return modes;
  if (auto context = context_answer(world, command, args, base)) return context;
  if (command == "list-velms") return ok(listed_velms(world));

  // An account's master password: its first sign-in (or its creation) sets it (the demo's
  // account has none before); later sign-ins and a change of it must give it.
  if (command == "authenticate" || command == "create-user-account") {
    const std::string given = secret_text(secrets, "password");
    json& account = world["accounts"][arg(args, 0)];
    const json known = account.is_object() ? account.value("password", json()) : json();
    if (command == "authenticate" && known.is_string() && known.get<std::string>() != given) {
      return ok(json{{"success", false}, {"error", "Incorrect password"}});
    }
    if (!known.is_string() || known.get<std::string>() != given) {
      account = json{{"password", given}};
      changed = true;
    }
    json reply = base.is_object() ? base : json::object();
    reply["success"] = true;
    return ok(reply);
  }
  if (command == "change-master-password") {
    json& account = world["accounts"][arg(args, 0)];
    const json known = account.is_object() ? account.value("password", json()) : json();
    if (known.is_string() && known.get<std::string>() != secret_text(secrets, "old_password")) {
      return refused("Current password is incorrect");
    }
    account = json{{"password", secret_text(secrets, "new_password")}};
    changed = true;
    // What the account holds under the password: its velms and their wallets.
    const std::size_t items = velms_of(world).size() + (world["wallets"].is_object() ? world["wallets"].size() : 0);
    return ok(json{{"success", true}, {"re_encrypted_count", items}});
  }

  // A transfer hands over the velm's NFT: a velm without one has nothing to transfer, and the
  // transaction to sign names the velm it moves and spends a coin of its own (so its id is not
  // another transaction's). Its finalization removes the velm from this device and names the
  // recipient; the same finalization asked again answers as the first did.
  if (command == "prepare-transfer-wc") {
    const json* v = find_velm(world, arg(args, 1));
    if (!v) return refused("No velm is listed under " + arg(args, 1));
    if (!v->value("nft_category_id", json()).is_string() || v->value("nft_category_id", "").empty()) {
      return refused(v->value("name", "This velm") + " has no NFT to transfer");
    }
    const std::string velm_id = v->value("velm_id", "");
    const std::string name = v->value("name", "");
    json reply = own_transaction(world, base.is_object() ? base : json::object(), 1000);
    json tx = json::parse(reply.value("wc_transaction", ""), nullptr, false);
    if (tx.is_object()) {
      tx["userPrompt"] = "Transfer " + name;
      reply["wc_transaction"] = tx.dump();
    }
    const std::string pending = "pending-transfer-" + std::to_string(world.value("made", 0LL));
    reply["pending_transfer_id"] = pending;
    world["pending_transfers"][pending] = json{{"velm_id", velm_id}, {"recipient_address", arg(args, 2)}};
    changed = true;
    return ok(reply);
  }
  if (command == "finalize-transfer-wc") {
    const std::string pending = arg(args, 1);
    const std::string txid = arg(args, 2);
    if (world["transferred"].is_object() && world["transferred"].contains(pending)) {
      const json& done = world["transferred"][pending];
      if (done.value("txid", "") != txid) return refused("The transfer " + pending + " was finalized with another transaction");
      return ok(json{{"success", true}, {"recipient_address", done.value("recipient_address", "")}});
    }
    if (!world["pending_transfers"].is_object() || !world["pending_transfers"].contains(pending)) {
      return refused("No transfer is waiting under " + pending);
    }
    if (txid.empty()) return refused("The transfer's transaction id is missing");
    const json p = world["pending_transfers"][pending];
    const std::string velm_id = p.value("velm_id", "");
    auto& list = velms_of(world);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const json& v) { return v.value("velm_id", "") == velm_id; }), list.end());
    for (const char* part : {"wallets", "blocks", "game_stats"}) {
      if (world[part].is_object()) world[part].erase(velm_id);
    }
    world["pending_transfers"].erase(pending);
    world["transferred"][pending] = json{{"recipient_address", p.value("recipient_address", "")}, {"txid", txid}};
    changed = true;
    return ok(json{{"success", true}, {"recipient_address", p.value("recipient_address", "")}});
  }

  if (command == "get-wallet-info") {
    const std::string id = flag(args, "--velm-id");
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    json reply = base.is_object() ? base : json::object();
    reply["success"] = true;
    reply["balance_sats"] = wallet_of(world, id).value("balance", 0LL);
    if (wallet_of(world, id).contains("pending")) reply["pending_transactions"] = wallet_of(world, id)["pending"];
    return ok(reply);
  }
  if (command == "prepare-owner-withdraw-wc") {
    const std::string id = flag(args, "--velm-id");
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    const long long amount = std::atoll(flag(args, "--amount-satoshis").c_str());
    if (auto refusal = uncovered(wallet_of(world, id), amount, world["fees"].value("send", 0LL))) return refusal;
    changed = true;
    return ok(own_transaction(world, base, amount));
  }
  if (command == "prepare-approve-tx-wc") {
    const std::string id = flag(args, "--velm-id");
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    const std::string tx_id = flag(args, "--tx-id");
    json& w = wallet_of(world, id);
    const json* spend = pending_spend(w, tx_id);
    if (!spend) return refused("No spend is waiting under " + tx_id);
    const long long amount = spend->value("total_amount", 0LL);
    if (auto refusal = uncovered(w, amount, world["fees"].value("send", 0LL))) return refusal;
    w["approving"] = tx_id;
    changed = true;
    return ok(own_transaction(world, base, amount));
  }
  if (command == "reject-wallet-tx") {
    const std::string id = flag(args, "--velm-id");
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    json& w = wallet_of(world, id);
    const std::string tx_id = flag(args, "--tx-id");
    if (!pending_spend(w, tx_id)) return refused("No spend is waiting under " + tx_id);
    drop_pending(w, tx_id);
    changed = true;
    return ok(json{{"success", true}});
  }
  if (command == "get-wallet-transactions") {
    const std::string id = flag(args, "--velm-id");
    const json history = has_wallet(world, id) ? wallet_of(world, id).value("history", json::array()) : json::array();
    return ok(json{{"success", true}, {"transactions", history}, {"total_count", history.size()}, {"has_more", false}});
  }
  if (command == "record-wallet-broadcast") {
    const std::string id = flag(args, "--velm-id");
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    const long long amount = std::atoll(flag(args, "--amount-satoshis").c_str());
    const long long fee = world["fees"].value("send", 0LL);
    json& w = wallet_of(world, id);
    const std::string txid = entry(flag(args, "--txid"), "", 0, 0, "", "")["txid"];
    for (const auto& e : w.value("history", json::array())) {
      if (e.value("txid", "") == txid) return refused("The transaction " + txid + " is recorded already");
    }
    if (auto refusal = uncovered(w, amount, fee)) return refusal;
    // The record of an approval prepared last settles that spend: it is no longer waiting.
    std::string type = "withdrawal";
    const std::string approving = w.value("approving", "");
    if (const json* spend = approving.empty() ? nullptr : pending_spend(w, approving);
        spend && spend->value("total_amount", 0LL) == amount) {
      drop_pending(w, approving);
      w.erase("approving");
      type = "velm_spend";
    }
    w["balance"] = w.value("balance", 0LL) - amount - fee;
    w["history"].push_back(entry(flag(args, "--txid"), type, -amount, fee, flag(args, "--to-address"), flag(args, "--memo")));
    changed = true;
    return ok(base.is_object() && !base.empty() ? base : json{{"success", true}});
  }
  if (command == "sweep-velm-wallet") {
    const std::string id = arg(args, 1);
    if (!has_wallet(world, id)) return refused("This velm has no wallet");
    json& w = wallet_of(world, id);
    const long long balance = w.value("balance", 0LL);
    const long long fee = world["fees"].value("sweep", 0LL);
    if (balance <= 0) return refused("The wallet is empty: there is nothing to sweep");
    if (balance <= fee) return refused("The balance does not cover the network fee of " + std::to_string(fee) + " satoshis");
    // The whole balance leaves the wallet: the address receives it less the fee.
    w["balance"] = 0;
    const std::string txid = txid_of("sweep " + id + " " + std::to_string(w["history"].size()) + " " + std::to_string(now_s()));
    w["history"].push_back(entry(txid, "withdrawal", -(balance - fee), fee, arg(args, 2), "Sweep"));
    changed = true;
    return ok(json{{"success", true}, {"swept_sats", balance}});
  }

  if (command == "update-velm-config") {
    // Positions: user, velm, model, voice, colour, speech on ("true"/"false"), evaluation model;
    // an empty one keeps what the velm has.
    json* velm = find_velm(world, arg(args, 1));
    if (!velm) return refused("No velm " + arg(args, 1));
    const char* fields[] = {"ai_model", "voice_model", "favorite_color", "tts_enabled", "evaluation_model"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      const std::string given = arg(args, i + 2);
      if (given.empty()) continue;
      if (i == 3) {
        (*velm)[fields[i]] = given == "true";
      } else {
        (*velm)[fields[i]] = given;
      }
    }
    changed = true;
    return ok(base.is_object() && !base.empty() ? base : json{{"success", true}});
  }
  if (command == "create-velm") {
    json v = created_velm(world, args);
    velms_of(world).push_back(v);
    changed = true;
    return ok(v);
  }
  if (command == "prepare-velm-mint") {
    json v = created_velm(world, args);
    const std::string id = v["velm_id"];
    json reply = base.is_object() ? base : json::object();
    const std::string pending = "pending-" + id;
    reply["pending_id"] = pending;
    reply["velm_id"] = id;
    reply["commitment"] = "c-" + id;
    // Each mint signs a transaction of its own, so each has its own id.
    reply = own_transaction(world, reply, std::nullopt);
    world["pending_mints"][pending] = json{{"velm", v}, {"category_id", reply.value("category_id", "")}, {"commitment", "c-" + id}};
    changed = true;
    return ok(reply);
  }
  if (command == "finalize-velm-mint") {
    const std::string pending = flag(args, "--pending-id");
    if (!world["pending_mints"].is_object() || !world["pending_mints"].contains(pending)) {
      return json{{"error", "No mint is waiting under " + pending}};
    }
    const json& p = world["pending_mints"][pending];
    json v = p["velm"];
    v["nft_category_id"] = p.value("category_id", "");
    v["commitment"] = p.value("commitment", "");
    v["mint_txid"] = flag(args, "--mint-txid");
    v["network"] = "mainnet";
    if (json* listed = find_velm(world, v["velm_id"])) return ok(*listed);
    velms_of(world).push_back(v);
    changed = true;
    return ok(v);
  }
  if (command == "import-from-wallet") {
    const std::string category = flag(args, "--category-id");
    if (!world["in_wallet"].is_object() || !world["in_wallet"].contains(category)) {
      return refused("The wallet holds no velm of category " + category);
    }
    const json v = world["in_wallet"][category];
    if (json* listed = find_velm(world, v.value("velm_id", ""))) return refused(listed->value("name", "This velm") + " is already imported");
    velms_of(world).push_back(v);
    changed = true;
    return ok(json{{"success", true}, {"velm_id", v.value("velm_id", "")}, {"error", nullptr}});
  }
  if (command == "delete-velm") {
    auto& list = velms_of(world);
    const std::string id = arg(args, 1);
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->value("velm_id", "") == id) {
        list.erase(it);
        break;
      }
    }
    if (world["wallets"].is_object()) world["wallets"].erase(id);
    changed = true;
    return ok(base.is_object() && !base.empty() ? base : json{{"success", true}});
  }

  if (command == "export-account-backup") {
    const std::string path = arg(args, 1);
    if (!inside_folders(world, path)) {
      return refused("The demo writes files only inside its own folders (" + folders_text(world) + "); choose a place there");
    }
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const auto sealed = seal(json{{"velms", velms_of(world)}}.dump(), secret_text(secrets, "export_password"));
    if (!sealed) return refused("Could not encrypt the backup");
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << sealed->dump(1);
      if (!f) return refused("Could not write " + path);
    }
    return ok(json{{"success", true}, {"file_path", path}, {"velm_count", velms_of(world).size()}});
  }
  if (command == "import-account-backup") {
    const std::string path = arg(args, 1);
    std::ifstream f(path, std::ios::binary);
    const json file = json::parse(f, nullptr, false);
    if (!file.is_object() || file.value("format", "") != kBackupFormat) return refused("This file is not a Velms backup: " + path);
    const auto opened = open_sealed(file, secret_text(secrets, "import_password"));
    if (!opened.text) return refused(opened.refusal);
    const json backup = json::parse(*opened.text, nullptr, false);
    if (!backup.is_object() || !backup.value("velms", json()).is_array()) return refused("This file is not a Velms backup: " + path);
    const auto [imported, skipped] = restore(world, backup["velms"]);
    changed = imported > 0;
    return ok(json{{"success", true}, {"imported_count", imported}, {"skipped_count", skipped}, {"user_id", arg(args, 0)}});
  }
  if (command == "export-account-backup-ipfs") {
    const long long made = world.value("made", 0LL) + 1;
    world["made"] = made;
    const std::string cid = "bafydemobackup" + std::to_string(made);
    world["ipfs"][cid] = velms_of(world);
    world["ipfs_list"].push_back(json{{"cid", cid}, {"name", "velms-demo-backup"}, {"date", iso_now()}, {"size_bytes", 20480}});
    changed = true;
    return ok(json{{"success", true}, {"velm_count", velms_of(world).size()}, {"ipfs_cid", cid}});
  }
  if (command == "list-account-backups-pinata") {
    return ok(json{{"success", true}, {"backups", world.value("ipfs_list", json::array())}});
  }
  if (command == "import-account-backup-ipfs") {
    const std::string cid = arg(args, 1);
    if (!world["ipfs"].is_object() || !world["ipfs"].contains(cid)) return refused("No backup is stored under " + cid);
    const auto [imported, skipped] = restore(world, world["ipfs"][cid]);
    changed = imported > 0;
    return ok(json{{"success", true}, {"imported_count", imported}, {"skipped_count", skipped}, {"user_id", arg(args, 0)}});
  }
  return std::nullopt;
}

// The number of a turn, when it has one.
std::optional<long long> turn_number_of(const json& turn) {
  if (!turn.is_object() || !turn.contains("turn_number") || !turn["turn_number"].is_number_integer()) return std::nullopt;
  return turn["turn_number"].get<long long>();
}

// Every `pattern` in `text` replaced by `by`.
std::string replaced(std::string text, const std::string& pattern, const std::string& by) {
  for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + by.size())) {
    text.replace(at, pattern.size(), by);
  }
  return text;
}

std::string joined_names(const std::vector<std::string>& names);

// The peers a turn speaks to, by the names the page gave with their commitments ("Vega", "Vega and Rex").
std::string peer_names(const json& args) {
  const json remotes = json::parse(flag(args, "--remote-connections"), nullptr, false);
  std::vector<std::string> names;
  if (remotes.is_array()) {
    for (const auto& r : remotes) {
      const std::string name = r.is_object() && r.value("name", json()).is_string() ? r["name"].get<std::string>() : "";
      if (!name.empty() && name != "Unknown") names.push_back(name);
    }
  }
  return joined_names(names);
}

// The user's velms of a conversation, in the order the page names them.
std::vector<std::string> local_velms(const json& args) {
  std::vector<std::string> ids;
  const std::string list = flag(args, "--local-velm-ids");
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) ids.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return ids;
}

// "Vega", "Vega and Rex", "Nova, Vega and Rex".
std::string joined_names(const std::vector<std::string>& names) {
  if (names.empty()) return "friend";
  std::string joined = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) joined += (i + 1 == names.size() ? " and " : ", ") + names[i];
  return joined;
}

// A turn of a local velm as itself: the `index`th velm the page names (the first by default)
// speaks, and the scripted words name it ({me}), those it speaks to ({peer}: the other velms of
// the user's in the conversation and the peers) and what the user said ({said}).
void spoken_by_local(json& world, const json& args, json& turn, const std::string& said = "", std::size_t index = 0) {
  if (!turn.is_object()) return;
  const std::vector<std::string> locals = local_velms(args);
  const auto name_of = [&](const std::string& id) {
    const json* velm = find_velm(world, id);
    return velm ? velm->value("name", id) : id;
  };
  const std::string local = locals.empty() ? "" : locals[index % locals.size()];
  const std::string me = name_of(local);
  if (!local.empty()) {
    turn["speaker_id"] = local;
    turn["speaker_name"] = me;
  }
  std::vector<std::string> others;
  for (const auto& id : locals) {
    if (id != local) others.push_back(name_of(id));
  }
  const std::string peers = peer_names(args);
  if (peers != "friend" || others.empty()) others.push_back(peers);
  if (turn.value("message", json()).is_string()) {
    std::string text = turn["message"].get<std::string>();
    text = replaced(replaced(replaced(text, "{me}", me), "{peer}", joined_names(others)), "{said}", said);
    turn["message"] = text;
  }
}

// The script of a conversation: the first peer the page names that the world has one for
// ({"opening", "answers"}, each answer the local velm's), else the one of the user's own velms
// ({"opening", "turns"}) when the page names no peer and two velms of the user's or more; null
// when the world has none.
const json* conversation_script(const json& world, const json& args) {
  const json remotes = json::parse(flag(args, "--remote-connections"), nullptr, false);
  const json peers = world.value("p2p_peers", json::object());
  bool any = false;
  if (remotes.is_array()) {
    for (const auto& r : remotes) {
      const std::string commitment = r.is_object() && r.value("commitment", json()).is_string() ? r["commitment"].get<std::string>() : "";
      if (commitment.empty()) continue;
      any = true;
      if (peers.contains(commitment) && peers[commitment].is_object()) return &world.at("p2p_peers").at(commitment);
    }
  }
  if (!any && local_velms(args).size() >= 2 && world.contains("p2p_local") && world.at("p2p_local").is_object()) {
    return &world.at("p2p_local");
  }
  return nullptr;
}

// The texts of a script under `key`.
std::vector<std::string> script_texts(const json& script, const char* key) {
  std::vector<std::string> texts;
  for (const auto& t : script.value(key, json::array())) {
    if (t.is_string()) texts.push_back(t.get<std::string>());
  }
  return texts;
}

// Numbers the turns of `reply` in the session's count, each local turn spoken by the velm that
// speaks in it; true when the world changed. A new session's id names the peers it was made with
// (the demo's hub lets each peer answer only the sessions that name it), and a conversation's id
// its session's.
bool number_in(json& world, const std::string& command, const json& args, json& reply) {
  if (command == "create-p2p-session" && reply.is_object() && reply.value("session_id", json()).is_string()) {
    const long long made = world.value("made", 0LL) + 1;
    world["made"] = made;
    std::string id = "sess-demo-" + std::to_string(made);
    const std::string remotes = flag(args, "--remote-commitments");
    if (!remotes.empty()) id += "-" + replaced(remotes, ",", "-");
    reply["session_id"] = id;
    return true;
  }
  const std::string session = flag(args, "--session-id");
  if (session.empty() || !reply.is_object()) return false;
  if (!world["p2p"].is_object()) world["p2p"] = json::object();
  json& conversation = world["p2p"][session];
  if (!conversation.is_object()) conversation = json::object();
  long long last = conversation.value("last", 0LL);
  if (command == "start-p2p-conversation") {
    const auto first = turn_number_of(reply.value("response", json()));
    if (!first) return false;
    conversation = json{{"last", *first}};
    const std::string conversation_id = session.rfind("sess-", 0) == 0 ? "conv-" + session.substr(5) : "conv-" + session;
    reply["conversation_id"] = conversation_id;
    reply["response"]["conversation_id"] = conversation_id;
    if (const json* script = conversation_script(world, args); script && script->value("opening", json()).is_string()) {
      reply["response"]["message"] = (*script)["opening"];
    }
    spoken_by_local(world, args, reply["response"]);
    return true;
  }
  if (command == "inject-p2p-block") {
    const json block = json::parse(flag(args, "--block-data"), nullptr, false);
    if (!block.is_object() || !block.contains("block_number") || !block["block_number"].is_number_integer()) return false;
    const long long number = block["block_number"].get<long long>();
    if (number <= last) return false;
    conversation["last"] = number;
    return true;
  }
  if (command == "continue-p2p-conversation") {
    if (!reply.contains("response") || !reply["response"].is_object()) return false;
    json& turn = reply["response"];
    if (const json* script = conversation_script(world, args)) {
      // The script's next turn: the local velm's answer to what the peer said, or the next of the
      // user's own velms; after the last one, the last one again under the number it was given.
      const bool own = script->contains("turns");
      const std::vector<std::string> texts = script_texts(*script, own ? "turns" : "answers");
      if (!texts.empty()) {
        const auto spoken = static_cast<std::size_t>(std::max(0LL, conversation.value("spoken", 0LL)));
        const bool again = spoken >= texts.size();
        const std::size_t at = again ? texts.size() - 1 : spoken;
        turn["message"] = texts[at];
        turn["is_final"] = at + 1 == texts.size();
        turn["turn_number"] = again ? conversation.value("given_number", last) : last + 1;
        spoken_by_local(world, args, turn, "", own ? at + 1 : 0);
        if (again) return false;
        conversation["spoken"] = spoken + 1;
        conversation["given_number"] = last + 1;
        conversation["last"] = last + 1;
        return true;
      }
    }
    if (conversation.contains("given") && conversation["given"] == turn) {
      turn["turn_number"] = conversation.value("given_number", last);
      spoken_by_local(world, args, turn);
      return false;
    }
    conversation["given"] = turn;
    conversation["given_number"] = last + 1;
    conversation["last"] = last + 1;
    turn["turn_number"] = last + 1;
    spoken_by_local(world, args, turn);
    return true;
  }
  if (command == "send-p2p-user-message") {
    if (!reply.contains("user_message") || !reply["user_message"].is_object() || !reply.contains("velm_response") ||
        !reply["velm_response"].is_object()) {
      return false;
    }
    // The user's turn says what the user sent.
    reply["user_message"]["message"] = flag(args, "--message");
    reply["user_message"]["turn_number"] = last + 1;
    reply["velm_response"]["turn_number"] = last + 2;
    // The velm passes on what was said, as itself.
    spoken_by_local(world, args, reply["velm_response"], flag(args, "--message"));
    conversation["last"] = last + 2;
    return true;
  }
  return false;
}

// The keys of the world that are the device's or the demo's scripts rather than an account's own:
// an account other than the world's owner starts from these only.
constexpr const char* SHARED_KEYS[] = {"folders", "fees", "keys", "group_script", "silent_note", "p2p_peers", "p2p_local"};

// The world the signed-in user's commands are answered from: the whole world for its owner (the
// account whose velms it holds; a world naming no owner is everyone's), else an empty world of
// that user's own, kept under "others" and made at its first use.
json& world_of_signed_in(json& world, bool& changed) {
  if (!world.contains("owner") || !world["owner"].is_string()) return world;
  const std::string owner = world["owner"].get<std::string>();
  const std::string user = world.value("signed_in", owner);
  if (user == owner) return world;
  json& own = world["others"][user];
  if (!own.is_object()) {
    own = json::object();
    for (const char* key : SHARED_KEYS) {
      if (world.contains(key)) own[key] = world[key];
    }
    changed = true;
  }
  return own;
}

// The reply's result object (a reply is {"result": ...} or the result itself).
const json* result_of(const json& reply) {
  if (reply.is_object() && reply.contains("result") && reply["result"].is_object()) return &reply["result"];
  return reply.is_object() ? &reply : nullptr;
}

// A sign-in that succeeded: the user named is the one signed in, and the reply names that user.
json signed_in_as(json& world, json reply, const std::string& user) {
  world["signed_in"] = user;
  json* result = reply.is_object() && reply.contains("result") && reply["result"].is_object() ? &reply["result"] : &reply;
  if (result->is_object() && result->contains("user_id")) (*result)["user_id"] = user;
  return reply;
}

// An address as the key lookup matches it: without its "bitcoincash:" prefix, blanks or case.
std::string bare_address(std::string address) {
  std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.pop_back();
  address.erase(0, address.find_first_not_of(" \t"));
  if (const auto colon = address.find(':'); colon != std::string::npos) address.erase(0, colon + 1);
  return address;
}

}  // namespace

// The key lookup's answer for an address: the key the world holds for it, else none found.
std::optional<std::string> oneshot_answer(const json& argv) {
  const std::string path = world_path();
  if (path.empty() || argv.empty() || argv[0] != "resolve-public-key") return std::nullopt;
  std::lock_guard lock(world_mutex);
  const json world = load(path);
  const std::string asked = bare_address(flag(argv, "--address"));
  const json keys = world.value("keys", json::object());
  for (const auto& [address, key] : keys.items()) {
    if (key.is_string() && !asked.empty() && bare_address(address) == asked) {
      return json{{"success", true}, {"public_key", key}, {"found", true}}.dump() + "\n";
    }
  }
  return json{{"success", true}, {"public_key", nullptr}, {"found", false}}.dump() + "\n";
}

json numbered_turns(const std::string& command, const json& args, json reply) {
  const std::string path = world_path();
  if (path.empty() || command.find("p2p") == std::string::npos) return reply;
  std::lock_guard lock(world_mutex);
  json world = load(path);
  if (number_in(world, command, args, reply)) save(path, world);
  return reply;
}

std::optional<json> answer(const std::string& command, const json& args, const json& secrets,
                           const std::optional<json>& scripted) {
  const std::string path = world_path();
  if (path.empty()) return std::nullopt;
  std::lock_guard lock(world_mutex);
  json world = load(path);
  bool changed = false;
  std::optional<json> reply;
  if (command == "authenticate" || command == "create-user-account") {
    // The accounts are the device's: answered from the whole world. The user signed in is the
    // one named, and what follows is answered from that user's world.
    reply = answer_in(world, changed, command, args, secrets, scripted);
    const json* result = reply ? result_of(*reply) : nullptr;
    if (result && result->value("success", false)) {
      reply = signed_in_as(world, *reply, arg(args, 0));
      changed = true;
    }
  } else {
    reply = answer_in(world_of_signed_in(world, changed), changed, command, args, secrets, scripted);
  }
  if (changed) save(path, world);
  return reply;
}

}  // namespace demo_world
