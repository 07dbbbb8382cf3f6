// The messages of one agent as a daemon keeps them: in memory, each with an
// id and whether it has been taken. Shared by the daemon's connection
// threads; the correct claim takes under the table's lock, the racy forms do
// not.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "product/standin/store.hpp"

namespace standin {

class MessageTable {
public:
    // Adds a message, not taken; returns its id (1, 2, ...).
    std::uint64_t put(std::string body);
    // Takes every message not taken yet, under the lock: each message goes
    // to exactly one caller. The bodies, oldest first.
    std::vector<std::string> take_all();
    // The racy form: for each message, the check (is it taken?), then the
    // window, then the mark, as separate steps with nothing holding another
    // caller off in between: two callers can both see it untaken and both
    // keep it.
    std::vector<std::string> take_all_racy(const RacyWindow& window);
    // The messages not taken yet, with their ids; nothing is taken.
    std::vector<std::pair<std::uint64_t, std::string>> peek();
    // Marks the message taken, whether or not it was (an unconditional take).
    void take(std::uint64_t id);

private:
    struct Message {
        std::uint64_t id;
        std::string body;
        bool taken = false;  // written under `lock_`, read outside it only by the racy form's check
    };
    // The messages as they stand now; their places stay put (a deque grows at its end).
    std::vector<Message*> snapshot();

    std::mutex lock_;
    std::deque<Message> messages_;
};

}  // namespace standin
