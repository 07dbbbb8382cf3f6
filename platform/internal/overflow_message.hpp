// The messages a thread leaves as a fault ends the process, shared by the OS
// handlers:
//   "\nthread '<name>' (<id>) has overflowed its stack\n"
//   "\nthread '<name>' (<id>) faulted with exception 0x<code> at 0x<address>\n" (Windows)
// written piece by piece through `write_raw` without allocating, since they
// run on the thread's small reserve, or with a heap that may be damaged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/thread.hpp"

namespace platform {

// "\nthread '<name>' (<id>) " and then `rest`.
template <class WriteRaw>
void write_thread_message(WriteRaw write_raw, std::string_view rest) {
    // The thread's name was touched when its reserve was set up, so reading it
    // here allocates nothing.
    const std::string* name = current_thread_name();
    char digits[24];
    std::size_t start = sizeof digits;
    std::uint64_t id = current_thread_id();
    do {
        digits[--start] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    write_raw("\nthread '");
    write_raw(name ? std::string_view(*name) : std::string_view("<unknown>"));
    write_raw("' (");
    write_raw({digits + start, sizeof digits - start});
    write_raw(") ");
    write_raw(rest);
}

template <class WriteRaw>
void write_overflow_message(WriteRaw write_raw) {
    write_thread_message(write_raw, "has overflowed its stack\n");
}

}  // namespace platform
