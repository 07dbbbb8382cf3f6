// The absolute path of the product's executable, fixed when the program is built.
#pragma once

namespace race_check {

extern const char* const product_executable;

}  // namespace race_check
