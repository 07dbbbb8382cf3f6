/*
 * Judges a recorded run by its exit codes and by how often the body shows in the two outputs.
 * judge picks the assertions that apply from what the observation holds, and each assertion hands
 * its failure text to the runner.
 */
#include "race_check/verdict.hpp"

#include "race_check/types/shown_text.hpp"
#include "runner/failure/failure.hpp"

namespace race_check {

std::size_t count_occurrences(std::string_view text, std::string_view body) {
    // An empty body would match at 0 and step forward by 0, so the loop below would never end.
    if (body.empty()) return 0;
    std::size_t count = 0;
    // The search resumes after the whole match: "aa" in "aaaa" is found at 0 and 2, giving 2.
    for (std::size_t at = text.find(body); at != std::string_view::npos; at = text.find(body, at + body.size())) {
        ++count;
    }
    return count;
}

void assert_send_succeeded(int exit_code, std::string_view send_stderr) {
    if (exit_code == 0) return;
    runner::assert_equal(exit_code, 0, "send must exit 0; stderr: " + shown_raw(send_stderr));
}

void assert_hook_check_succeeded(int exit_code) { runner::assert_equal(exit_code, 0, "hook-check must always exit 0"); }

void assert_exactly_once(std::string_view body, std::string_view stream_output, std::string_view hook_output) {
    const std::size_t stream_count = count_occurrences(stream_output, body);
    const std::size_t hook_count = count_occurrences(hook_output, body);
    // The message quotes both outputs, which may be large: it is built only for a failure.
    if (stream_count + hook_count == 1) return;
    const std::string message = "exactly-once invariant violated: stream_count=" + std::to_string(stream_count) +
                                " hook_count=" + std::to_string(hook_count) +
                                " (expected total=1)\nstream stdout: " + shown_quoted(stream_output) +
                                "\nhook stdout: " + shown_quoted(hook_output);
    runner::assert_equal(stream_count + hook_count, std::size_t{1}, message);
}

void judge(const RaceObservation& observation) {
    if (observation.send_exit_code) assert_send_succeeded(*observation.send_exit_code, observation.send_stderr);
    if (observation.hook_exit_code) assert_hook_check_succeeded(*observation.hook_exit_code);
    // Before Done the listener's output may still grow, so a count taken then could miss the body.
    if (observation.stage == RaceStage::Done) {
        assert_exactly_once(observation.body, observation.stream_output, observation.hook_output);
    }
}

}  // namespace race_check
