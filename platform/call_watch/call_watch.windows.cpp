// No call can be watched on Windows: a watch can be made, but no child can be
// started with it, so it never sees a call.
#include "platform/call_watch/call_watch.hpp"

namespace platform {

namespace {

OsError not_on_windows() { return OsError{"watch calls", 0, "calls cannot be watched on Windows"}; }

}  // namespace

struct CallWatch::State {};

Status CallWatch::available() { return not_on_windows(); }

CallWatch::CallWatch(std::string, CallHandler) : state_(std::make_unique<State>()) {}

CallWatch::~CallWatch() = default;

std::uint64_t CallWatch::calls_outside_root() const { return 0; }

Result<std::vector<std::uint8_t>> CallWatch::program() const { return not_on_windows(); }

Status CallWatch::adopt(PipeEnd, std::uint32_t) { return not_on_windows(); }

}  // namespace platform
