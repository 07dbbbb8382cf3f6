// What a kept run holds of the product's own store: the files of the run's
// agent folder as they were just before the sandbox was removed, up to a cap,
// and what was left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stress {

// The most a run keeps of the product's files.
inline constexpr std::size_t product_files_cap = std::size_t{16} << 20;

struct ProductFile {
    std::string path;  // relative to the agent's folder, parts joined by "/"
    std::string bytes;
    bool operator==(const ProductFile&) const = default;
};

struct ProductFiles {
    std::vector<std::string> folders;  // relative to the agent's folder, sorted: empty ones kept too
    std::vector<ProductFile> files;    // sorted by path
    // One line per file left out: "inbox/big.msg (20000000 bytes): past the 16 MiB cap".
    std::vector<std::string> left_out;
    bool operator==(const ProductFiles&) const = default;
};

}  // namespace stress
