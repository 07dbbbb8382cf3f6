/*
 * Finds an agent's info.json in the sandbox, waits for it to appear and takes the session id out
 * of it. The wait reports only how long it took, never that it ran out, so read_session_id is
 * where a file that never came becomes a failure.
 */
#include "race_check/scenario/info_file.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/files.hpp"
#include "product/contract.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

std::string agent_folder_of(const std::string& root, const std::string& agent) {
    std::string path = root;
    for (const std::string part : {product::dorv_directory, product::agents_directory, agent.c_str()}) {
        path = platform::join_path(path, part);
    }
    return path;
}

std::string info_path_of(const std::string& root, const std::string& agent) {
    return platform::join_path(agent_folder_of(root, agent), product::info_file);
}

std::chrono::steady_clock::duration await_info_file(const std::string& info_path, std::chrono::milliseconds wait,
                                                    std::chrono::milliseconds poll) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    if (wait.count() <= 0) return Clock::duration::zero();
    // Existence is enough: a product writes info.json whole (or the read that
    // follows judges what it finds), and a half-written file is no slower
    // listener but a broken one.
    const auto deadline = started + wait;
    while (!platform::path_exists(info_path)) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        // The sleep is cut to what is left of the wait. With a wait of 250 ms and a poll of 100 ms
        // the looks fall at about 0, 100, 200 and 250 ms, and the last comes before the loop gives
        // up.
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline - now));
    }
    return Clock::now() - started;
}

std::string read_session_id(const std::string& info_path) {
    auto text = platform::read_regular_file(info_path, product::info_file_limit);
    if (!text) {
        // These two kinds get fixed texts; any other read error is passed on with its own
        // description.
        if (text.error().kind == platform::ErrorKind::NotRegularFile) {
            runner::raise_failure("info.json missing: not a regular file");
        }
        if (text.error().kind == platform::ErrorKind::TooLarge) {
            runner::raise_failure("info.json missing: larger than " + std::to_string(product::info_file_limit >> 20) +
                                  " MiB");
        }
        runner::raise_error("info.json missing", text.error());
    }
    if (!runner::is_valid_utf8(text.value())) {
        runner::raise_failure("info.json missing: stream did not contain valid UTF-8");
    }
    nlohmann::json info;
    try {
        info = nlohmann::json::parse(text.value());
    } catch (const nlohmann::json::parse_error& error) {
        runner::raise_failure(std::string("info.json parse: ") + error.what());
    }
    // A document that is not an object takes the same path as an absent member, so [1] and
    // {"session_id":7} both end as "session_id field missing". An empty string is accepted.
    const auto member = info.is_object() ? info.find(product::session_member) : info.end();
    if (member == info.end() || !member->is_string()) runner::raise_failure("session_id field missing");
    return member->get<std::string>();
}

}  // namespace race_check
