// The chat, image-description and image-save records: reading by the record rules and writing
// every field in table order, through the rows that read them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "conversations/chat_records.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using Case = shell::testing::ReplyCase;

// One fixture serves the two suites below. It holds no state of its own and only carries the Case:
// a command name, the reply text as the backend would give it, and the outcome expected. That
// third string is either the record written out again or the error text, so good and bad replies
// sit in one list and go through one test body. A new case needs a line in a suite, not a new
// test.
class ReplyTable : public ::testing::TestWithParam<Case> {};

// Both sides of the comparison start from the same Case: one helper gives what the command's row
// makes of the reply, the other turns the expected string into the same form. Because the command
// picks the row, two commands with the same record can still differ in their error text, as
// send-message and send-message-streaming do.
TEST_P(ReplyTable, ReadThroughTheRow) {
  EXPECT_EQ(shell::testing::read_through_row(GetParam()), shell::testing::page_outcome(GetParam()));
}

// What a chat reply comes to when success is the one field with a value. Two different inputs in
// the Chat suite must end here: an object whose streaming is an explicit null, and an array of
// true followed by eleven nulls. Absent keys, null keys and null positions are thus the same thing
// on the way out. A field added to the record has to be added here as well.
const std::string kNullChat =
    R"({"success":true,"velm_id":null,"velm_name":null,"message":null,"response":null,"timestamp":null,)"
    R"("block_number":null,"current_model":null,"current_provider":null,"error":null,"streaming":null,)"
    R"("total_chunks":null})";

// Only success is required, and null does not satisfy it; the other fields become null when
// absent. The second case gives its keys in reverse order plus an unknown name, and comes out in
// table order without it. Integers are signed 64-bit: 9223372036854775807 is kept,
// 9223372036854775808 and 1.5 are refused. An array is read by position and needs exactly 12
// elements; 11 and 13 fail with different texts. A reply with success false is still a record, not
// a failure.
INSTANTIATE_TEST_SUITE_P(
    Chat, ReplyTable,
    ::testing::Values(
        Case{"send_message", R"({"success":true,"response":"Hi"})",
             R"({"success":true,"velm_id":null,"velm_name":null,"message":null,"response":"Hi","timestamp":null,)"
             R"("block_number":null,"current_model":null,"current_provider":null,"error":null,"streaming":null,)"
             R"("total_chunks":null})"},
        Case{"send_message_streaming",
             R"({"total_chunks":3,"streaming":true,"error":null,"current_provider":"ollama","current_model":"m",)"
             R"("block_number":-4,"timestamp":1700000000,"response":"r","message":"hello","velm_name":"Ada",)"
             R"("velm_id":"v1","success":true,"name":"ignored"})",
             R"({"success":true,"velm_id":"v1","velm_name":"Ada","message":"hello","response":"r",)"
             R"("timestamp":1700000000,"block_number":-4,"current_model":"m","current_provider":"ollama",)"
             R"("error":null,"streaming":true,"total_chunks":3})"},
        Case{"send_message", R"({"success":false,"error":"Velm is busy"})",
             R"({"success":false,"velm_id":null,"velm_name":null,"message":null,"response":null,"timestamp":null,)"
             R"("block_number":null,"current_model":null,"current_provider":null,"error":"Velm is busy",)"
             R"("streaming":null,"total_chunks":null})"},
        Case{"send_message", R"({"response":"x"})", "Failed to parse send-message response: missing field `success`"},
        Case{"send_message_streaming", R"({"response":"x"})",
             "Failed to parse send-message-streaming response: missing field `success`"},
        Case{"send_message", R"({"success":null})",
             "Failed to parse send-message response: invalid type: null, expected a boolean"},
        Case{"send_message", R"({"success":true,"timestamp":-5})",
             R"({"success":true,"velm_id":null,"velm_name":null,"message":null,"response":null,"timestamp":-5,)"
             R"("block_number":null,"current_model":null,"current_provider":null,"error":null,"streaming":null,)"
             R"("total_chunks":null})"},
        Case{"send_message", R"({"success":true,"block_number":9223372036854775807})",
             R"({"success":true,"velm_id":null,"velm_name":null,"message":null,"response":null,"timestamp":null,)"
             R"("block_number":9223372036854775807,"current_model":null,"current_provider":null,"error":null,)"
             R"("streaming":null,"total_chunks":null})"},
        Case{"send_message", R"({"success":true,"timestamp":9223372036854775808})",
             "Failed to parse send-message response: invalid value: integer `9223372036854775808`, expected i64"},
        Case{"send_message", R"({"success":true,"total_chunks":1.5})",
             "Failed to parse send-message response: invalid type: floating point `1.5`, expected i64"},
        Case{"send_message", R"({"success":true,"streaming":null})", kNullChat},
        Case{"send_message", R"({"success":true,"streaming":"true"})",
             R"(Failed to parse send-message response: invalid type: string "true", expected a boolean)"},
        Case{"send_message", R"([true,null,null,null,null,null,null,null,null,null,null])",
             "Failed to parse send-message response: invalid length 11, expected struct ChatResponse with 12 elements"},
        Case{"send_message", R"([true,null,null,null,null,null,null,null,null,null,null,null,null])",
             "Failed to parse send-message response: invalid length 13, expected fewer elements in array"},
        Case{"send_message", R"([true,null,null,null,null,null,null,null,null,null,null,null])", kNullChat},
        Case{"send_message", R"("ok")",
             R"(Failed to parse send-message response: invalid type: string "ok", expected struct ChatResponse)"}));

// The same rules on two shorter records, four fields for analyze_image and five for save_image. By
// position, [true,"v","d","e"] fills success, velm_id, description and error in that order, so
// moving a field in the table changes what an array means. The unknown key extra is dropped.
// Leaving a field out is allowed in an object, where it turns into null, but an array that is one
// element short is refused.
INSTANTIATE_TEST_SUITE_P(
    Images, ReplyTable,
    ::testing::Values(
        Case{"analyze_image", R"({"success":true,"description":"A cat","extra":1})",
             R"({"success":true,"velm_id":null,"description":"A cat","error":null})"},
        Case{"analyze_image", R"({"success":false,"error":"No vision model"})",
             R"({"success":false,"velm_id":null,"description":null,"error":"No vision model"})"},
        Case{"analyze_image", R"({"description":"x"})", "Failed to parse analyze-image response: missing field `success`"},
        Case{"analyze_image", R"([true,"v","d","e"])", R"({"success":true,"velm_id":"v","description":"d","error":"e"})"},
        Case{"analyze_image", R"([true,"v","d"])",
             "Failed to parse analyze-image response: invalid length 3, expected struct AnalyzeImageResponse with 4 "
             "elements"},
        Case{"save_image", R"({"success":true,"velm_id":"v","file_path":"/d/a.png","filename":"a.png"})",
             R"({"success":true,"velm_id":"v","file_path":"/d/a.png","filename":"a.png","error":null})"},
        Case{"save_image", R"({"file_path":"x"})", "Failed to parse save-image response: missing field `success`"},
        // The missing element would be the optional error; the array still has the wrong length.
        Case{"save_image", R"([true,"v","p","f"])",
             "Failed to parse save-image response: invalid length 4, expected struct SaveImageResponse with 5 "
             "elements"}));

}  // namespace
