// Per-thread output capture. While a thread has a capture buffer, what it
// writes through std::cout and std::cerr (and its failure messages) goes into
// the buffer instead of the console. Threads started through runner
// spawn_thread take over the capture of the thread that starts them once
// inheritance is switched on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runner {

class CaptureBuffer : public std::enable_shared_from_this<CaptureBuffer> {
public:
    void append(std::string_view bytes);
    std::string contents() const;

private:
    mutable std::mutex lock_;
    std::string bytes_;
};

using Capture = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture, or null.
Capture thread_capture();
// Replaces the calling thread's capture (null removes it); returns the
// previous one. The thread does not own its capture: the caller keeps
// `capture` alive until it is replaced.
Capture set_thread_capture(const Capture& capture);

// Routes std::cout and std::cerr through the per-thread capture. Done once.
void install_capturing_streams();

// Whether threads started from now on take over their starter's capture.
void set_capture_inheritance(bool inherit);
bool capture_inheritance();

}  // namespace runner
