#include "runner/failure/capture.hpp"

#include <atomic>
#include <iostream>
#include <streambuf>
#include <utility>

namespace runner {

namespace {

// Not owned: whoever sets a thread's capture keeps it alive while it is set.
// Thread-local objects stay trivially destructible: MinGW's emulated ones can
// be freed before their destructors run.
thread_local CaptureBuffer* current_capture = nullptr;

Capture shared(CaptureBuffer* capture) { return capture != nullptr ? capture->shared_from_this() : nullptr; }
std::atomic<bool> inherit_capture{false};

// A stream buffer that sends each write to the writing thread's capture, or
// to the stream's own buffer when the thread has none. It keeps no buffer of
// its own, so nothing written is held back between threads.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* console) : console_(console) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (current_capture) {
            current_capture->append({data, static_cast<std::size_t>(count)});
            return count;
        }
        return console_->sputn(data, count);
    }

    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const char c = traits_type::to_char_type(character);
        return xsputn(&c, 1) == 1 ? character : traits_type::eof();
    }

    int sync() override { return current_capture ? 0 : console_->pubsync(); }

private:
    std::streambuf* console_;
};

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard guard(lock_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

Capture thread_capture() { return shared(current_capture); }

Capture set_thread_capture(const Capture& capture) { return shared(std::exchange(current_capture, capture.get())); }

void install_capturing_streams() {
    static RoutingBuffer out_buffer(std::cout.rdbuf());
    static RoutingBuffer err_buffer(std::cerr.rdbuf());
    static const bool installed = [] {
        std::cout.rdbuf(&out_buffer);
        std::cerr.rdbuf(&err_buffer);
        return true;
    }();
    (void)installed;
}

void set_capture_inheritance(bool inherit) { inherit_capture.store(inherit); }
bool capture_inheritance() { return inherit_capture.load(); }

}  // namespace runner
