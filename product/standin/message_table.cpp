/*
 * Keeps messages in a deque that only grows and claims them by setting a flag, never by erasing.
 * That lets `snapshot` hand out pointers that outlive its lock, which `peek` and `take_all_racy`
 * then walk unlocked. `take_all` and `take` hold the lock throughout.
 */
#include "product/standin/message_table.hpp"

#include <atomic>

namespace standin {

namespace {

// The racy form reads and writes `taken` without the lock; through atomic
// references those steps are well defined and still separate.
bool seen_taken(bool& taken) { return std::atomic_ref<bool>(taken).load(); }
void mark_taken(bool& taken) { std::atomic_ref<bool>(taken).store(true); }

}  // namespace

std::uint64_t MessageTable::put(std::string body) {
    const std::lock_guard guard(lock_);
    // Computed before the push, so an id is its index plus one: the first message, at index 0,
    // gets 1. `take` relies on this.
    const std::uint64_t id = messages_.size() + 1;
    messages_.push_back(Message{id, std::move(body)});
    return id;
}

std::vector<MessageTable::Message*> MessageTable::snapshot() {
    const std::lock_guard guard(lock_);
    std::vector<Message*> messages;
    for (auto& message : messages_) messages.push_back(&message);
    return messages;
}

std::vector<std::string> MessageTable::take_all() {
    const std::lock_guard guard(lock_);
    std::vector<std::string> bodies;
    for (auto& message : messages_) {
        if (seen_taken(message.taken)) continue;
        mark_taken(message.taken);
        // Copied, not moved: an unlocked walker may be reading this body.
        bodies.push_back(message.body);
    }
    return bodies;
}

std::vector<std::string> MessageTable::take_all_racy(const RacyWindow& window) {
    std::vector<std::string> bodies;
    // Messages put after the snapshot wait for the next call.
    for (Message* message : snapshot()) {
        if (seen_taken(message->taken)) continue;  // the check
        pass_window(window);
        mark_taken(message->taken);  // the mark, whoever marked it meanwhile
        bodies.push_back(message->body);
    }
    return bodies;
}

std::vector<std::pair<std::uint64_t, std::string>> MessageTable::peek() {
    std::vector<std::pair<std::uint64_t, std::string>> untaken;
    for (Message* message : snapshot()) {
        if (!seen_taken(message->taken)) untaken.emplace_back(message->id, message->body);
    }
    return untaken;
}

void MessageTable::take(std::uint64_t id) {
    const std::lock_guard guard(lock_);
    // Id 3 marks index 2; zero, which would wrap, and ids not yet issued are ignored.
    if (id >= 1 && id <= messages_.size()) mark_taken(messages_[id - 1].taken);
}

}  // namespace standin
