// The throw-away home the product runs in: a new directory in the temporary
// directory with the host assistant's two settings files. Releasing the
// SandboxHome ends every product process still running in it and removes the
// whole tree; so does an interrupt of our process while it lives; and if our
// process is killed outright meanwhile, its product processes end all the
// same (platform::EndsWithUs) and, on Linux, the tree is removed after them
// (platform::RemovedWithUs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/process/death_guard.hpp"
#include "platform/process/interrupts.hpp"

namespace race_check {

// Removes one sandbox: ends the product processes carrying its mark, then
// removes its tree (links inside never followed). Its owner's release and an
// interrupt may both run it at once; one waits for the other, which would
// otherwise see entries vanish under it and give up with the tree half
// removed. The outcome never depends on it: a tree that cannot be removed is
// named in one warning line on standard error.
//
// From its making, the tree is removed even if we are killed outright, once
// the processes carrying the mark have ended; let go once it has been removed.
class SandboxRemoval {
public:
    explicit SandboxRemoval(std::string root)
        : root_(std::move(root)), removed_with_us_(std::make_unique<platform::RemovedWithUs>(root_)) {}
    void run();

private:
    const std::string root_;
    std::mutex running_;
    std::unique_ptr<platform::RemovedWithUs> removed_with_us_;  // guarded by running_
};

class SandboxHome {
public:
    explicit SandboxHome(std::string root);
    SandboxHome(SandboxHome&& other) noexcept
        : root_(std::exchange(other.root_, {})),
          removal_(std::move(other.removal_)),
          on_interrupt_(std::move(other.on_interrupt_)),
          ends_with_us_(std::move(other.ends_with_us_)) {}
    SandboxHome& operator=(SandboxHome&&) = delete;
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    // Removes the sandbox (SandboxRemoval).
    ~SandboxHome();

    const std::string& root() const { return root_; }

private:
    std::string root_;
    // First, the moment the tree is made.
    std::shared_ptr<SandboxRemoval> removal_;
    std::unique_ptr<platform::InterruptCleanup> on_interrupt_;
    // The sandbox's processes end with ours even if we are killed outright;
    // let go only after the removal has ended them.
    std::unique_ptr<platform::EndsWithUs> ends_with_us_;
};

// The environment entry every product child of the sandbox at `root` carries
// (and passes on to what it starts): how its processes are found.
std::string sandbox_process_mark(const std::string& root);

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
