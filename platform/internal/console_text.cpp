#include "platform/internal/console_text.hpp"

#include <utility>

#include "platform/internal/windows_text.hpp"
#include "platform/utf8.hpp"

namespace platform {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t cut_sequence_length(std::string_view bytes) {
    // A cut sequence is at most three bytes: a lead and two continuation bytes.
    std::size_t start = bytes.size();
    while (start > 0 && bytes.size() - start < 2 && is_continuation(static_cast<unsigned char>(bytes[start - 1]))) {
        --start;
    }
    if (start == 0) return 0;
    --start;
    const auto lead = static_cast<unsigned char>(bytes[start]);
    if (lead < 0xC2 || lead > 0xF4) return 0;
    // Cut short exactly when decoding fails only for want of bytes: the valid
    // prefix reaches the end.
    std::size_t end = start;
    if (decode_utf8(bytes, end) || end != bytes.size()) return 0;
    return bytes.size() - start;
}

Status ConsoleTextWriter::write(std::string_view bytes) {
    const std::lock_guard guard(lock_);
    if (!stream_.is_console()) {
        if (held_.empty()) return stream_.write_bytes(bytes);
        // The stream stopped being a console after a cut write: its bytes go first.
        const std::string joined = std::exchange(held_, {}) + std::string(bytes);
        return stream_.write_bytes(joined);
    }
    held_.append(bytes);
    const std::string_view whole(held_.data(), held_.size() - cut_sequence_length(held_));
    const std::u16string text = utf8_to_utf16(whole);
    held_.erase(0, whole.size());
    if (text.empty()) return success();
    return stream_.write_console(text);
}

}  // namespace platform
