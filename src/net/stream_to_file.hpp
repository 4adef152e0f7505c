// One GET whose body goes straight into a file, chunk by chunk, for callers that bring their
// own policy (texts, events, no retry) and turn the outcome into their own words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/chunk_file.hpp"
#include "net/http_client.hpp"
#include "utils/result.hpp"

namespace tess::net {

enum class StreamEnd {
    completed,           // the whole body is in the file
    bad_status,          // the answer's status is outside 200 to 299; nothing was written
    no_response,         // the request got no answer (`detail` is the client's text)
    client_unavailable,  // the client could not be built; nothing was sent
    refused,             // `on_answer` refused the answer (`detail` is its text)
    open_failed,         // the file could not be created (`detail` is the system's text)
    write_failed,        // a chunk could not be written (`detail` is the system's text)
    cancelled,           // the cancellation question answered true (before a chunk, or while waiting)
    body_broken,         // the body broke off (`detail` is the client's text)
    wrong_size,          // more or fewer bytes than expected (`detail` says which)
};

struct StreamOutcome {
    StreamEnd end = StreamEnd::completed;
    long status = 0;
    std::string detail;
    std::uint64_t bytes = 0;  // bytes written to the file
};

struct StreamSteps {
    // Called once a good status is in, with the announced length, before the file is opened.
    // A failure ends the stream as `refused`.
    std::function<Status(std::optional<std::uint64_t> content_length)> on_answer;
    // Read before each chunk is written, and once more when the body breaks off. The session's
    // own question is asked while the request waits.
    std::function<bool()> cancelled;
    // Called after each chunk has been written, with its length.
    std::function<void(std::size_t)> on_chunk;
    // The exact length the body must have: a larger one stops at the first byte too many, a
    // shorter one fails when the body ends.
    std::optional<std::uint64_t> expected_size;
};

// Streams `url` into `file`. With `open_on_answer` the file at `target` is created (or
// truncated) once the answer is known good; otherwise `file` must already be open. The file is
// closed when this returns; nothing is removed.
StreamOutcome stream_to_file(http::Session& session, const std::string& url, const std::filesystem::path& target,
                             ChunkFile& file, bool open_on_answer, const StreamSteps& steps);

}  // namespace tess::net
