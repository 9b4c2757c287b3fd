/*
 * Checks how raw backend error text becomes the short message a user reads, and that the raw text
 * still reaches the log. A table of inputs runs through friendly_error, with many rows holding
 * words of two rules so that the order of the rules is pinned as well as their wording. A second
 * test pins the lower-casing on its own, since the rules match without regard to case.
 */
#include <gtest/gtest.h>

#include "bridge/error_wording.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

struct Case {
  std::string raw;
  // Shows up in the log line and, for some rules, in the message too: "key not found" with
  // "Operation" gives "Operation not found".
  std::string label;
  std::string message;
};

TEST(FriendlyError, WordsTheRawTextByTheFirstRuleThatHolds) {
  // "Invalid " is 8 bytes, so replacing the first 8 of these keeps the total: 8 + 191 = 199 is
  // still shown, while 8 + 192 = 200 gets the general wording.
  const std::string line199(199, 'x');
  const std::string line200(200, 'x');
  // Rows with two matches fix the order: "timed out" wins over "connection", and "api" over
  // "connection". Words match inside longer ones, so "rapid" counts as "api".
  const Case cases[] = {
      {"Error: WRONG Password given", "Backend", "Invalid password"},
      {"authentication failed for user", "Backend", "Invalid password"},
      {"Invalid password", "Backend", "Invalid password"},
      {"user not found for velm v1", "Backend", "Velm not found"},  // velm is tried before user
      {"User bob not found", "Backend", "User not found"},
      {"profile not found", "Backend", "File not found"},  // "profile" holds "file"
      {"no such path: not found", "Backend", "File not found"},
      {"key not found", "Operation", "Operation not found"},
      {"request timed out after a connection reset", "Backend", "Operation timed out. Please try again."},
      {"Timeout", "Backend", "Operation timed out. Please try again."},
      {"API error 500", "Backend", "API request failed. Please check your connection and try again."},
      {"rapid host unreachable", "Backend", "API request failed. Please check your connection and try again."},
      {"api connection refused", "Backend", "API request failed. Please check your connection and try again."},
      {"connection refused", "Backend", "Network error. Please check your connection."},
      {"NETWORK down", "Backend", "Network error. Please check your connection."},
      {"Too Many Requests", "Backend", "Rate limited by API. Please wait a moment and try again."},
      {"permission denied: /data", "Backend", "Permission denied"},
      {"Access Denied", "Backend", "Permission denied"},
      {"Invalid amount: -1\nTraceback line", "Backend", "Invalid amount: -1"},  // only the first line
      {"validation failed\r\nmore", "Backend", "validation failed"},
      {"invalid: insufficient balance", "Backend", "invalid: insufficient balance"},  // rule 8 before 9
      {"Invalid " + line199.substr(8), "Backend", "Invalid " + line199.substr(8)},  // 199 bytes: shown
      {"Invalid " + line200.substr(8), "Backend", "Invalid input. Please check your data and try again."},
      {"Insufficient funds", "Backend", "Insufficient funds for this operation"},
      {"low balance", "Backend", "Insufficient funds for this operation"},
      {"Velm already minted as token abc\nstack", "Backend", "Velm already minted as token abc"},
      {"ALREADY REGISTERED: " + line200, "Backend", "ALREADY REGISTERED: " + line200},  // any length
      {"", "Backend", "Backend failed. Please try again or check the logs for details."},
      {"segfault", "Save recorded audio", "Save recorded audio failed. Please try again or check the logs for details."},
      {"NETWOR\xE2\x84\xAA down", "Backend", "Network error. Please check your connection."},  // KELVIN SIGN is k
  };
  for (const auto& c : cases) {
    // Made anew for each case and before the call, so it holds that case's lines alone.
    testing::LogCapture log;
    EXPECT_EQ(friendly_error(c.raw, c.label), c.message) << c.raw;
    // Exactly one line is expected, with the raw text whole, even where the message keeps just its
    // first line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[BACKEND ERROR] " + c.label + ": " + c.raw}) << c.raw;
  }
}

TEST(FriendlyError, LowerCasesOnlyWhatCanMatchAnAsciiWord) {
  // The two-byte accented letters stay as they are, the capital one too; the ASCII T between them
  // is lowered.
  EXPECT_EQ(lower_for_matching("AbC \xC3\x89T\xC3\xA9"), "abc \xC3\x89t\xC3\xA9");
  EXPECT_EQ(lower_for_matching("\xC4\xB0"), "i\xCC\x87");
  // Here three bytes shrink to one; the "NETWOR…" row above matches "network" through this.
  EXPECT_EQ(lower_for_matching("\xE2\x84\xAA"), "k");
}

}  // namespace
}  // namespace bridge
