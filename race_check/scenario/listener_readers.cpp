#include "race_check/scenario/listener_readers.hpp"

#include <string>
#include <string_view>

#include "runner/failure/failure.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

namespace {

// How long a listener reader waits for output before it looks at its deadline again.
constexpr auto reader_pause = std::chrono::milliseconds(50);

// Reads the pipe until its end, the deadline, a read error, or `take`
// returning false; `take` gets each chunk as it comes. True for the first two.
template <typename Take>
bool read_chunks(platform::PipeEnd& pipe, const ReaderDeadline& deadline, Take take) {
    char buffer[8192];
    while (!deadline.passed()) {
        auto readable = pipe.wait_readable(reader_pause);
        if (!readable) return false;
        if (!readable.value()) continue;
        auto n = pipe.read(buffer);
        if (!n) return false;
        if (n.value() == 0) return true;
        if (!take(std::string_view(buffer, n.value()))) return false;
    }
    return true;
}

// Splits the listener's output into lines, each byte scanned once however
// long a line grows, and appends them to the capture.
void read_lines_into(platform::PipeEnd& pipe, StreamCapture& capture, const ReaderDeadline& deadline) {
    std::string pending;
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
    const bool ended = read_chunks(pipe, deadline, [&](std::string_view chunk) {
        // Checked before the append, so the pending line never grows past the cap.
        if (pending.size() + chunk.size() > capture.cap()) {
            capture.mark_overflowed();
            return false;
        }
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; start = scanned = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!runner::is_valid_utf8(line) || !capture.append_line(line)) return false;
        }
        pending.erase(0, start);
        scanned = pending.size();
        return true;
    });
    // A last line without a line feed still counts when it is not empty; with
    // no line feed, a carriage return at its end is part of the line.
    if (ended && !pending.empty() && runner::is_valid_utf8(pending)) capture.append_line(pending);
}

}  // namespace

runner::JoinHandle start_stream_reader(platform::PipeEnd listener_stdout, std::shared_ptr<StreamCapture> capture,
                                       std::shared_ptr<const ReaderDeadline> deadline) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stdout));
    auto started = runner::spawn_thread(std::nullopt, [pipe, capture = std::move(capture), deadline]() mutable {
        read_lines_into(*pipe, *capture, *deadline);
        pipe->close();
        capture.reset();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

runner::JoinHandle start_discarding_reader(platform::PipeEnd listener_stderr,
                                           std::shared_ptr<const ReaderDeadline> deadline) {
    auto pipe = std::make_shared<platform::PipeEnd>(std::move(listener_stderr));
    auto started = runner::spawn_thread(std::nullopt, [pipe, deadline] {
        read_chunks(*pipe, *deadline, [](std::string_view) { return true; });
        pipe->close();
    });
    if (!started) runner::raise_error("failed to spawn thread", started.error());
    return std::move(started.value());
}

}  // namespace race_check
