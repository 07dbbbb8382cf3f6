#include "stress/plan/product_files_copy.hpp"

#include <algorithm>

#include "platform/files.hpp"

namespace stress {

namespace {

// A file may grow a little between its listing and its reading (a process
// the product left behind, not yet ended); past this it is left out.
constexpr std::size_t growth_allowed = std::size_t{64} << 10;

// "16 MiB", or "1000 bytes" for a cap that is no whole number of MiB.
std::string cap_text(std::size_t bytes) {
    if (bytes > 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

ProductFiles copy_product_files(const std::string& folder, std::size_t cap) {
    ProductFiles copied;
    const auto listed = platform::list_files(folder);
    if (!listed) {
        copied.left_out.push_back("the whole folder: " + listed.error().describe());
        return copied;
    }
    std::size_t used = 0;
    for (const auto& file : listed.value()) {
        if (file.folder) {
            copied.folders.push_back(file.relative_path);
            continue;
        }
        const std::string what = file.relative_path + " (" + std::to_string(file.size) + " bytes)";
        if (file.size > cap - used) {
            copied.left_out.push_back(what + ": past the " + cap_text(cap) + " cap");
            continue;
        }
        // The listed size and a little: a file still growing past that is left out.
        const std::size_t most = std::min(cap - used, static_cast<std::size_t>(file.size) + growth_allowed);
        auto bytes = platform::read_regular_file(platform::join_path(folder, file.relative_path), most);
        if (!bytes) {
            copied.left_out.push_back(what + ": " + bytes.error().describe());
            continue;
        }
        used += bytes.value().size();
        copied.files.push_back({file.relative_path, std::move(bytes.value())});
    }
    return copied;
}

}  // namespace stress
