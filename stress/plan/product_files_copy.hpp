// --keep: copies the product's files of a run's agent folder into memory just
// before the sandbox is removed, for the recorder to keep with the run.
#pragma once

#include <cstddef>
#include <string>

#include "stress/records/types/product_files.hpp"

namespace stress {

// The folders under `folder`, and the regular files in the order of their paths, each read
// whole without blocking, as long as their sizes add up to at most `cap`: a
// file that would pass it, or that cannot be read (gone, grown, not a regular
// file), is left out and named with why. A folder that cannot be listed
// gives no file and one line saying why.
ProductFiles copy_product_files(const std::string& folder, std::size_t cap = product_files_cap);

}  // namespace stress
