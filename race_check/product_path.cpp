/*
 * Holds the path from a macro the build must define.
 */
#include "race_check/product_path.hpp"

namespace race_check {

const char* const product_executable = SHR_PRODUCT_EXECUTABLE;

}  // namespace race_check
