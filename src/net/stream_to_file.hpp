// One GET whose body goes straight into a file, chunk by chunk. Every download of the back end
// is built on this loop; each caller brings its own policy (attempts, texts, events) and turns
// the outcome into its own words.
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
    cancelled,           // `cancelled` answered true before a chunk was written, or after the body broke off
    body_broken,         // the body broke off (`detail` is the client's text)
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
    // Read before each chunk is written, and once more when the body breaks off.
    std::function<bool()> cancelled;
    // Called after each chunk has been written, with its length.
    std::function<void(std::size_t)> on_chunk;
};

// Streams `url` into `file`. With `open_on_answer` the file at `target` is created (or
// truncated) once the answer is known good; otherwise `file` must already be open. The file is
// closed when this returns; nothing is removed.
StreamOutcome stream_to_file(const std::string& url, const std::filesystem::path& target, ChunkFile& file,
                             bool open_on_answer, const http::Limits& limits, const StreamSteps& steps);

}  // namespace tess::net
