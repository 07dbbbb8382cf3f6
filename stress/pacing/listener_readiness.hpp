// Whether the listener is ready for the message, told from its watched
// calls: it has written its info.json (made it, or renamed it into place)
// and made a watched call elsewhere since, so it looks for messages.
#pragma once

#include "platform/call_watch/call_watch.hpp"

namespace stress {

class ListenerReadiness {
public:
    // Notes one of the listener's calls; true when this call made it ready.
    bool note(const platform::WatchedCall& call);
    bool ready() const { return ready_; }

private:
    bool info_written_ = false;
    bool ready_ = false;
};

}  // namespace stress
