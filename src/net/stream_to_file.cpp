/*
 * Runs one streamed GET and turns every way it can end into a StreamOutcome. The headers callback
 * checks the status, the caller's on_answer verdict and the announced length before creating the
 * file, and the chunk callback checks cancellation and the size bound before each write. A
 * callback that stops records its outcome in `ended` and returns false; once get_streamed returns,
 * that record wins over the session's own result, which is otherwise mapped in a fixed order.
 */
#include "net/stream_to_file.hpp"

#include "net/size_texts.hpp"

namespace tess::net {

StreamOutcome stream_to_file(http::Session& session, const std::string& url, const std::filesystem::path& target,
                             ChunkFile& file, bool open_on_answer, const StreamSteps& steps) {
    std::optional<StreamOutcome> ended;  // set by a callback that stops the transfer
    std::uint64_t written = 0;
    auto is_cancelled = [&] { return steps.cancelled && steps.cancelled(); };

    auto on_headers = [&](long status, std::optional<std::uint64_t> content_length) {
        if (!http::is_success(status)) {
            ended = StreamOutcome{StreamEnd::bad_status, status, {}, 0};
            return false;
        }
        if (steps.on_answer) {
            if (auto accepted = steps.on_answer(content_length); !accepted) {
                ended = StreamOutcome{StreamEnd::refused, status, accepted.error(), 0};
                return false;
            }
        }
        // Checked only when both sizes are known; an answer without a length passes here and is
        // held to the size chunk by chunk and at the end. Example: 1000 expected and 1200
        // announced gives wrong_size before any file is created.
        if (steps.expected_size && content_length && *content_length != *steps.expected_size) {
            ended = StreamOutcome{StreamEnd::wrong_size, status,
                                  announced_size_text(*content_length, *steps.expected_size), 0};
            return false;
        }
        if (open_on_answer) {
            if (auto created = file.create(target); !created) {
                ended = StreamOutcome{StreamEnd::open_failed, status, created.error(), 0};
                return false;
            }
        }
        return true;
    };

    auto on_chunk = [&](std::string_view chunk) {
        if (is_cancelled()) {
            ended = StreamOutcome{StreamEnd::cancelled, 0, {}, written};
            return false;
        }
        // Refuses the chunk that would overshoot, so nothing past the expected size reaches the
        // file: with 1000 expected, 900 written and a 200-byte chunk, the byte count stays 900.
        if (steps.expected_size && written + chunk.size() > *steps.expected_size) {
            ended = StreamOutcome{StreamEnd::wrong_size, 0, more_than_expected_text(*steps.expected_size), written};
            return false;
        }
        if (auto ok = file.write(chunk); !ok) {
            ended = StreamOutcome{StreamEnd::write_failed, 0, ok.error(), written};
            return false;
        }
        written += chunk.size();
        if (steps.on_chunk) steps.on_chunk(chunk.size());
        return true;
    };

    auto result = session.get_streamed(url, on_headers, on_chunk);
    file.close();
    if (ended) {
        // Outcomes recorded by the chunk callback carry status 0 because that callback never sees
        // the status; the status the session reports fills them in.
        ended->status = ended->status != 0 ? ended->status : result.status;
        return *ended;
    }
    if (result.outcome == http::StreamOutcome::cancelled) return {StreamEnd::cancelled, result.status, {}, written};
    // Tested before the response_started check below, so a client that could not be built is kept
    // apart from a request that went unanswered.
    if (result.failure && result.failure->client_unavailable) {
        return {StreamEnd::client_unavailable, 0, result.failure->message, 0};
    }
    if (result.failure && !result.failure->response_started) {
        return {StreamEnd::no_response, 0, result.failure->message, 0};
    }
    if (result.failure) {
        // The body broke off. The flag is read for this element of the stream as for any other.
        if (is_cancelled()) return {StreamEnd::cancelled, result.status, {}, written};
        return {StreamEnd::body_broken, result.status, result.failure->message, written};
    }
    // A body that ended cleanly but short: with 1000 expected and 900 written it fails as
    // "received 900 of the expected 1000 bytes".
    if (steps.expected_size && written != *steps.expected_size) {
        return {StreamEnd::wrong_size, result.status, fewer_than_expected_text(written, *steps.expected_size), written};
    }
    return {StreamEnd::completed, result.status, {}, written};
}

}  // namespace tess::net
