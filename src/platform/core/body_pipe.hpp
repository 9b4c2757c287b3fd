#pragma once
// A response body too large to hold, handed to the web engine as the read end of a pipe that a
// thread of its own fills: first the held bytes, then the stream, read in bounded chunks only as
// the engine takes them. The pipe's capacity is the only buffer, so what is read ahead of the
// engine stays within one chunk and the pipe, whatever the body's size. The thread ends when
// everything is written, when reading the stream fails (the body then ends short) or when the
// engine closes its end (the load was dropped); it never waits for anything else.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/webview_adapter.hpp"

namespace platform {

// The most the feeding thread reads from the stream at a time.
inline constexpr std::size_t kBodyPipeChunk = 64u * 1024u;

// The read end (close-on-exec; the caller owns it), or -1 when no pipe or thread can be made.
int start_body_pipe(std::vector<std::uint8_t> head, std::shared_ptr<BodyStream> rest, std::uint64_t rest_length);

}  // namespace platform
