// Text for a standard stream that may be a console. A console shows UTF-16
// text whatever its code page, so the UTF-8 the program writes goes to it
// through the console's wide write; a pipe or a file gets the bytes
// unchanged. No OS calls: the stream is behind an interface.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// One standard stream as the writer sees it.
class ConsoleStream {
public:
    virtual ~ConsoleStream() = default;
    // Whether the stream is a console now (a standard handle can be replaced).
    virtual bool is_console() = 0;
    // Write-all of bytes, for a stream that is no console.
    virtual Status write_bytes(std::string_view bytes) = 0;
    // Write-all of UTF-16 text through the console's wide write.
    virtual Status write_console(std::u16string_view text) = 0;
};

// The length of the UTF-8 sequence that `bytes` ends in when it is cut short
// (a lead byte with fewer continuation bytes than it announces); 0 when the
// bytes end on a whole sequence or on an ill-formed one.
std::size_t cut_sequence_length(std::string_view bytes);

// Writes to one stream, choosing by what the stream is at each write. Text
// for a console is converted to UTF-16 (an ill-formed sequence shows as
// U+FFFD); a sequence cut at the end of one write is held back until the next
// write completes it, so text written in pieces shows as it was meant. Safe to
// call from any thread.
class ConsoleTextWriter {
public:
    explicit ConsoleTextWriter(ConsoleStream& stream) : stream_(stream) {}

    Status write(std::string_view bytes);

private:
    std::mutex lock_;
    ConsoleStream& stream_;
    std::string held_;  // the cut sequence at the end of the last console write
};

}  // namespace platform
