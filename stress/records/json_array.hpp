// A JSON array written from a range, for the record codecs.
#pragma once

#include <string>

namespace stress {

// "[a,b,...]" of the items, each appended to the text by `write`.
template <class Items, class Write>
std::string array_of(const Items& items, Write write) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        write(out, item);
    }
    return out + "]";
}

}  // namespace stress
