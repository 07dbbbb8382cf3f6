// The throw-away home the product runs in: a new directory in the temporary
// directory with the host assistant's two settings files. Releasing the
// SandboxHome removes the whole tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace race_check {

class SandboxHome {
public:
    explicit SandboxHome(std::string root) : root_(std::move(root)) {}
    SandboxHome(SandboxHome&& other) noexcept : root_(std::exchange(other.root_, {})) {}
    SandboxHome& operator=(SandboxHome&&) = delete;
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    // Removes the tree, ignoring every error; links inside are never followed.
    ~SandboxHome();

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// Creates the sandbox for the product at `product_path` (the build's product
// by default), or fails the check with the generic error failure.
SandboxHome create_sandbox_home();
SandboxHome create_sandbox_home(const std::string& product_path);

// The text of .claude/settings.json for a product path: backslashes become
// slashes, and the path is JSON-escaped (an ordinary path is unchanged by that).
std::string settings_text(const std::string& product_path);

// Creates `<directory>/.tmp` + 6 letters or digits, exclusively, with
// `create`, drawing a new name when one is taken (at most 65536 attempts; the
// generator is reseeded from `reseed` before the fourth). Any other error of
// `create` or `reseed` ends it at once with that error.
platform::Result<std::string> create_unique_directory(
    const std::string& directory, const std::function<platform::Result<std::uint64_t>()>& reseed,
    const std::function<platform::Status(const std::string&)>& create = platform::create_directory);

}  // namespace race_check
