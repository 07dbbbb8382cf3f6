/*
 * Makes the sandbox directory with its settings files and ties its removal to the owner's release,
 * an interrupt and the end of our process. create_sandbox_home draws a free name, registers the
 * removal by constructing the SandboxHome, and only then writes the files, so a failed write still
 * cleans up. The destructor and the interrupt handler share one SandboxRemoval, whose mutex lets
 * one pass through at a time.
 */
#include "race_check/scenario/sandbox_home.hpp"

#include <algorithm>
#include <optional>
#include <random>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process/descendants.hpp"
#include "product/contract.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/json_escape.hpp"

namespace race_check {

// Members are built in their declared order, so removal_ exists when the lambda copies it. That
// copy keeps the removal alive for an interrupt whichever SandboxHome the members have been moved
// to.
SandboxHome::SandboxHome(std::string root)
    : root_(std::move(root)),
      removal_(std::make_shared<SandboxRemoval>(root_)),
      on_interrupt_(std::make_unique<platform::InterruptCleanup>([removal = removal_] { removal->run(); })),
      ends_with_us_(std::make_unique<platform::EndsWithUs>(sandbox_process_mark(root_))) {
    // What the product leaves behind, wherever it goes, stays ours to end.
    platform::own_all_descendants();
}

SandboxHome::~SandboxHome() {
    // A moved-from home has an empty root and a null removal_, so it must leave before the call
    // below.
    if (root_.empty()) return;
    removal_->run();
    // Dropped only after the removal, so an interrupt arriving during it still has its cleanup
    // registered.
    on_interrupt_.reset();
}

std::string sandbox_process_mark(const std::string& root) {
    return std::string(product::dorv_home_variable) + "=" + platform::join_path(root, product::dorv_directory);
}

void SandboxRemoval::run() {
    const std::lock_guard one_at_a_time(running_);
    // A process still running could hold files or make new ones.
    platform::end_descendants_carrying(sandbox_process_mark(root_));
    const auto removed = platform::remove_tree(root_);
    // A second run may find the tree already gone; an error is worth a warning only while
    // something is left.
    if (!removed && platform::path_exists(root_)) {
        (void)platform::write_stderr("warning: the sandbox " + root_ +
                                     " could not be removed: " + removed.error().describe() + "\n");
        // Leaving here keeps removed_with_us_, so a tree that is still there stays registered for
        // removal.
        return;
    }
    removed_with_us_.reset();
}

std::string settings_text(const std::string& product_path) {
    std::string path = product_path;
    // Done before the escaping, which would otherwise double each backslash: C:\a\b becomes
    // C:/a/b.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string escaped = runner::json_escaped(path);
    return R"({"env":{"QUARN":")" + escaped + R"(","LIVE":")" + escaped + R"( live"},"hooks":{}})";
}

platform::Result<std::string> create_unique_directory(
    const std::string& directory, const std::function<platform::Result<std::uint64_t>()>& reseed,
    const std::function<platform::Status(const std::string&)>& create) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int max_attempts = 65536;
    std::mt19937_64 generator{std::random_device{}()};
    // Both bounds are included: indexes 0 to 61 cover the 26 + 26 + 10 characters.
    std::uniform_int_distribution<int> pick(0, 61);
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        if (attempt == 3) {
            auto seed = reseed();
            if (!seed) return seed.error();
            generator.seed(seed.value());
        }
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
        const std::string path = platform::join_path(directory, name);
        auto created = create(path);
        if (created) return path;
        if (created.error().kind != platform::ErrorKind::AlreadyExists) return created.error();
    }
    return platform::OsError{"create " + directory, 0, "too many temporary files exist",
                             platform::ErrorKind::AlreadyExists};
}

SandboxHome create_sandbox_home(const std::string& product_path) {
    const auto check = [](const auto& result) {
        if (!result) runner::raise_unexpected_error(result.error().describe());
    };
    auto temp = platform::temp_directory();
    check(temp);
    // Started before the root is made, so that a kill of ours cannot fall
    // between the root's creation and its registration for as long as a fork.
    platform::start_death_guard();
    // Optional because SandboxHome has no default constructor and must outlive the block that
    // defers interrupts.
    std::optional<SandboxHome> made;
    {
        // An interrupt between the root's creation and its registration would miss it.
        const platform::InterruptsDeferred deferred;
        auto root = create_unique_directory(temp.value(), platform::system_random);
        check(root);
        made.emplace(root.value());  // from here on, a failure or an interrupt removes what was made
    }
    // The move leaves `made` with an empty root, so only `home` removes the tree.
    SandboxHome home = std::move(*made);
    const std::string host = platform::join_path(home.root(), product::host_directory);
    check(platform::create_directories(host));
    check(platform::write_file(platform::join_path(host, product::host_settings_file), settings_text(product_path)));
    check(platform::write_file(platform::join_path(host, product::host_live_ids_file), product::host_live_ids_text));
    return home;
}

}  // namespace race_check
