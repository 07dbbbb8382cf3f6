// A watched child's call filter and the hand-over of its notification
// descriptor: the forked child installs the filter and sends the descriptor
// over a socket pair; the starter receives it, within a bound. Internal to
// the child start.
#pragma once

#include <linux/filter.h>

#include <optional>

#include "platform/error.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform::posix {

// The step of the child's side that failed.
enum class HandOverStep { NoNewPrivileges, Filter, Send };

// The call that failed at `step`, as a failure report names it.
const char* hand_over_step_call(HandOverStep step);

// In the forked child (system calls only): installs `filter` and sends its
// notification descriptor over `socket`, then closes our copy. True, or
// false with errno set and `failed` naming the step. From here on the
// child's own watched calls wait for the starter's watch.
bool install_and_hand_over(const sock_fprog& filter, int socket, HandOverStep& failed);

// The two ends of the socket pair, both close-on-exec: ours receives, the
// child's is given to install_and_hand_over.
struct HandOverSockets {
    PipeEnd ours, theirs;
};
Result<HandOverSockets> make_hand_over_sockets();

// Waits at most `limit_ms` for the child's notification descriptor on `ours`;
// nothing when the child ended (a failed step) without sending it.
Result<std::optional<PipeEnd>> receive_notification_descriptor(PipeEnd& ours, int limit_ms);

}  // namespace platform::posix
