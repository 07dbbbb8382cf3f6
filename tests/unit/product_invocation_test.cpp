/*
 * Runs the product-invocation functions with a scripted child in the product's place, then checks
 * what the child received and what the caller got back. A ChildRoot gives the child a scratch
 * folder as its HOME: the child_mode file there picks the behaviour, and the argv, environ and
 * stdin records are read back from the same folder. expected_environment starts a baseline child
 * to learn which variables are passed on by inheritance. Later tests turn to processes left
 * behind, the line reader that fills a StreamCapture, and runs ended by a deadline or an output
 * cap. Records are read after the child has been run to its end.
 */
#include "race_check/scenario/product_invocation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "platform/process/descendants.hpp"
#include "platform/process/own_process.hpp"
#include "platform/process/pipe_end.hpp"
#include "race_check/scenario/listener_readers.hpp"
#include "race_check/scenario/stream_capture.hpp"
#include "race_check/verdict.hpp"
#include "raised_text.hpp"
#include "runner/failure/failure.hpp"
#include "tests/support/scratch_folder.hpp"

namespace race_check {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

// SHR_SUPPORT_DIR has to be defined by the build as a string literal, because it is joined to the
// file name by literal concatenation.
const std::string child_program = SHR_SUPPORT_DIR "/scripted_child";

// A NUL-separated record of the child as a list of texts.
std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // An item counts only once its NUL is found: "a\0\0b\0" gives "a", "" and "b", while bytes
    // after the last NUL are dropped and an empty record gives an empty list.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(bytes.substr(start, end - start));
    }
    return items;
}

// A sandbox root for the scripted child: HOME/child_mode selects what it does.
class ChildRoot {
public:
    // The mode file is written during construction, so it is in place before a test can start a
    // child on this root.
    explicit ChildRoot(const std::string& mode = "record") {
        shr_test::write_bytes(scratch_.path() / "child_mode", mode);
    }
    // Sets only the program and the sandbox root; other members, such as child_bound, keep their
    // defaults unless a test changes its copy.
    ProductContext product() const { return {child_program, scratch_.text()}; }
    std::string root() const { return scratch_.text(); }
    // Reads the file afresh at each call, so call it after the child has ended. The NUL separators
    // keep an argument such as "a b" in one piece.
    std::vector<std::string> argv() const { return split_nul(shr_test::read_bytes(scratch_.path() / "argv")); }
    std::vector<std::string> environment() const {
        return split_nul(shr_test::read_bytes(scratch_.path() / "environ"));
    }
    std::string stdin_bytes() const { return shr_test::read_bytes(scratch_.path() / "stdin"); }

private:
    shr_test::ScratchFolder scratch_;
};

// The environment the scripted child inherits from us, as it sees it, without any override.
std::vector<std::string> inherited_environment() {
    // A root of its own keeps the baseline's records apart from those of the test that asks.
    ChildRoot baseline;
    // HOME has to be overridden even here, since the child finds its mode and leaves its records
    // there.
    platform::ChildRequest request{child_program, {}, {{"HOME", baseline.root()}}};
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Null;
    auto child = platform::Child::start(request);
    EXPECT_TRUE(child.ok());
    // Waiting first matters: the environ record is complete only when the child has ended.
    EXPECT_EQ(child.value().wait().value(), 0);
    std::vector<std::string> entries;
    for (const auto& entry : baseline.environment()) {
        // This HOME names the baseline's own folder, not an inherited value, so it is left out and
        // the caller adds the right one.
        if (!entry.starts_with("HOME=")) entries.push_back(entry);
    }
    return entries;
}

// Our environment with the sandbox's variables, the mark of the command
// (`word`) and `extra` set last, replacing inherited ones. Compared without
// regard to order: Windows keeps an environment block sorted by name.
std::vector<std::string> expected_environment(const std::string& root, const std::string& word,
                                              std::vector<std::string> extra = {}) {
    std::vector<std::string> expected;
    for (const auto& entry : inherited_environment()) {
        // HOME is already gone from the baseline. QUARN_SESSION_ID is dropped for every command
        // and comes back only through `extra`, so a session id set around the test run must not
        // reach send or stop.
        const bool replaced = entry.starts_with("USERPROFILE=") || entry.starts_with("DORV_HOME=") ||
                              entry.starts_with("QUARN_SESSION_ID=") || entry.starts_with("STREAM_HOOK_RACE_COMMAND=");
        if (!replaced) expected.push_back(entry);
    }
    // With nothing inherited, the comparison would pass without showing that a run hands our own
    // variables on.
    EXPECT_FALSE(expected.empty()) << "no inherited variable to see passed on";
    expected.push_back("HOME=" + root);
    expected.push_back("USERPROFILE=" + root);
    expected.push_back("DORV_HOME=" + (fs::path(root) / ".dorv").string());
    // For `word` "send" and root "/tmp/x" this is "STREAM_HOOK_RACE_COMMAND=send /tmp/x", the same
    // form that command_process_mark gives.
    expected.push_back("STREAM_HOOK_RACE_COMMAND=" + word + " " + root);
    expected.insert(expected.end(), extra.begin(), extra.end());
    return expected;
}

TEST(SandboxEnvironment, SetsHomeUserProfileAndDorvHomeInOrder) {
    // The folder is joined through fs::path so that the expected text has the platform's own
    // separator.
    const EnvironmentPairs expected{{"HOME", "/r"},
                                    {"USERPROFILE", "/r"},
                                    {"DORV_HOME", (fs::path("/r") / ".dorv").string()}};
    EXPECT_EQ(sandbox_environment("/r"), expected);
}

TEST(RunSend, ChildSeesItsArgumentsEnvironmentAndTheBodyWithALineFeed) {
    ChildRoot child;
    const CompletedRun run = run_send(child.product(), "agent_1", "RACE_TOKEN_x");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "recorded\n");
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(child.argv(), ElementsAre(child_program, "send", "agent_1", "racesender"));
    EXPECT_THAT(child.environment(), UnorderedElementsAreArray(expected_environment(child.root(), "send")));
    // The body was passed without a line feed; run_send adds exactly one.
    EXPECT_EQ(child.stdin_bytes(), "RACE_TOKEN_x\n");
}

TEST(RunHookCheck, ChildSeesTheSessionInItsEnvironmentAndInputWithoutALineFeed) {
    ChildRoot child;
    const HookCheckRun run = run_hook_check(child.product(), "abc");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "recorded\n");
    EXPECT_THAT(child.argv(), ElementsAre(child_program, "hook-check"));
    // The session travels twice, as a variable here and as JSON on standard input below. It is the
    // one variable added to what the other commands get.
    EXPECT_THAT(child.environment(),
                UnorderedElementsAreArray(expected_environment(child.root(), "hook-check", {"QUARN_SESSION_ID=abc"})));
    EXPECT_EQ(child.stdin_bytes(), R"({"session_id":"abc"})");
}

TEST(RunHookCheck, HostileSessionIdIsEscapedInTheInputAndPassedRawInTheEnvironment) {
    ChildRoot child;
    (void)run_hook_check(child.product(), R"(a"b\c)");
    // In JSON the quote becomes \" and the backslash becomes \\, so the id a"b\c grows by two
    // characters, while the variable below keeps it as it was.
    EXPECT_EQ(child.stdin_bytes(), R"({"session_id":"a\"b\\c"})");
    EXPECT_THAT(child.environment(), ::testing::Contains(R"(QUARN_SESSION_ID=a"b\c)"));
    // The argument holds a real line feed; the raw string on the right expects a backslash and the
    // letter n in its place.
    EXPECT_EQ(hook_check_input("s\n1"), R"({"session_id":"s\n1"})");
}

TEST(RunHookCheck, SessionIdWithANulFailsTheCheckWithoutStartingAChild) {
    ChildRoot child;
    // The explicit length 4 keeps the NUL and the "c"; built from the literal alone, the string
    // would end at "ab" and be a valid id. An environment entry ends at its first NUL, so such an
    // id could not arrive whole.
    EXPECT_EQ(raised_text([&] { run_hook_check(child.product(), std::string("ab\0c", 4)); }),
              "session id cannot be passed to hook-check: it holds a NUL character");
    // The default mode records its arguments, so a missing argv file shows that no child ran.
    EXPECT_FALSE(fs::exists(fs::path(child.root()) / "argv"));
}

TEST(RunHookCheck, IllFormedOutputBecomesReplacementCharacters) {
    ChildRoot child("bad-stdout");
    // EF BF BD is U+FFFD in UTF-8. The check still gets its output as text, with the well-formed
    // parts around the bad bytes kept.
    EXPECT_EQ(run_hook_check(child.product(), "s").out, "ok \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD end\n");
}

TEST(RunHookCheck, ExitCodeIsPassedOn) {
    ChildRoot exits("exit-3");
    EXPECT_EQ(run_hook_check(exits.product(), "s").exit_code, 3);
}

// Signals are POSIX's; the Windows suite leaves this test out.
TEST(RunHookCheck, ASignalGivesMinusOne) {
    ChildRoot killed("terminate");
    // A process ended by a signal has no exit code of its own; -1 cannot be mistaken for one, as
    // those run from 0 to 255.
    EXPECT_EQ(run_hook_check(killed.product(), "s").exit_code, -1);
}

TEST(RunStop, ChildGetsNoInputAndItsOutcomeIsIgnored) {
    ChildRoot child;
    run_stop(child.product(), "agent_1");
    EXPECT_THAT(child.argv(), ElementsAre(child_program, "stop", "agent_1"));
    EXPECT_THAT(child.environment(), UnorderedElementsAreArray(expected_environment(child.root(), "stop")));
    EXPECT_EQ(child.stdin_bytes(), "");

    // Neither a non-zero exit nor a program that cannot be started may raise. There is nothing to
    // expect here: an escaping failure would itself fail the test.
    ChildRoot failing("exit-9");
    run_stop(failing.product(), "agent_1");
    run_stop(ProductContext{"/no/such/quarn", failing.root()}, "agent_1");
}

TEST(RunSend, ChildThatExitsWithoutReadingIsJudgedByItsStatus) {
    ChildRoot child("early-exit");
    // Far more than a pipe holds, so the write meets a closed pipe.
    const CompletedRun run = run_send(child.product(), "agent_1", std::string(4 << 20, 'x'));
    // The broken write must not hide the child's own result: its exit code and standard error come
    // back as for any other run.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "boom\n");
    // The blank line in the message comes from two line feeds in a row, the one ending the child's
    // "boom" and one from the message itself.
    EXPECT_EQ(raised_text([&] { assert_send_succeeded(run.exit_code, run.err); }),
              "assertion `left == right` failed: send must exit 0; stderr: boom\n\n  left: 1\n right: 0");
}

TEST(ProductRuns, MissingExecutableFailsWithTheRunsOwnText) {
    ChildRoot root;
    const ProductContext missing{"/no/such/quarn", root.root()};
    // Only the prefix and the path are pinned, not the wording of the cause. send and hook-check
    // name themselves in the prefix; spawn_product, which takes any arguments, says just "spawn
    // failed".
    const std::string sent = raised_text([&] { run_send(missing, "a", "b"); });
    EXPECT_THAT(sent, StartsWith("spawn send failed: "));
    EXPECT_THAT(sent, HasSubstr("/no/such/quarn"));
    const std::string hooked = raised_text([&] { run_hook_check(missing, "s"); });
    EXPECT_THAT(hooked, StartsWith("spawn hook-check failed: "));
    EXPECT_THAT(hooked, HasSubstr("/no/such/quarn"));
    const std::string spawned = raised_text([&] { spawn_product(missing, {"poll"}, {}); });
    EXPECT_THAT(spawned, StartsWith("spawn failed: "));
    EXPECT_THAT(spawned, HasSubstr("/no/such/quarn"));
}

TEST(SpawnProduct, PipesOutputAndErrorAndAppliesExtraPairsLast) {
    ChildRoot child("record-no-input");
    platform::Child started =
        spawn_product(child.product(), {"poll", "a b"}, {{"USERPROFILE", "other"}, {"X_EXTRA", "1"}});
    // The child gets no input pipe, so there is no end to take, unlike for the two outputs.
    EXPECT_FALSE(started.take_stdin().has_value());
    auto out = started.take_stdout();
    auto err = started.take_stderr();
    ASSERT_TRUE(out && err);
    // Both pipes are drained together and before the wait: a child blocked on a full pipe that
    // nobody reads would never exit.
    auto collected = platform::read_both(*out, *err);
    ASSERT_TRUE(collected.ok());
    EXPECT_EQ(collected.value().out, "recorded\n");
    EXPECT_EQ(started.wait().value(), 0);
    EXPECT_THAT(child.argv(), ElementsAre(child_program, "poll", "a b"));
    const auto seen = child.environment();
    // The sandbox sets USERPROFILE to the root and the extra pair replaces it; the next check
    // makes sure that the first value is not left beside it as a second entry.
    EXPECT_THAT(seen, ::testing::Contains("USERPROFILE=other"));
    EXPECT_THAT(seen, ::testing::Not(::testing::Contains("USERPROFILE=" + child.root())));
    EXPECT_THAT(seen, ::testing::Contains("X_EXTRA=1"));
    // Whatever the arguments, here "poll", spawn_product marks its child as the listener.
    EXPECT_THAT(seen, ::testing::Contains("STREAM_HOOK_RACE_COMMAND=listener " + child.root()));
}

TEST(CommandProcessMark, NamesTheCommandAndTheSandbox) {
    EXPECT_EQ(command_process_mark("/r", ProductCommand::Listener), "STREAM_HOOK_RACE_COMMAND=listener /r");
    EXPECT_EQ(command_process_mark("/r", ProductCommand::Send), "STREAM_HOOK_RACE_COMMAND=send /r");
    EXPECT_EQ(command_process_mark("/r", ProductCommand::HookCheck), "STREAM_HOOK_RACE_COMMAND=hook-check /r");
    EXPECT_EQ(command_process_mark("/r", ProductCommand::Stop), "STREAM_HOOK_RACE_COMMAND=stop /r");
    // The same command in two sandboxes needs two marks, since end_descendants_carrying selects
    // processes by mark.
    EXPECT_NE(command_process_mark("/r2", ProductCommand::Send), command_process_mark("/r", ProductCommand::Send));
}

// The first line of a child's output, read as it comes (what follows may be
// held open by a process the child left behind).
std::string first_line(platform::PipeEnd& out) {
    std::string text;
    char byte = 0;
    while (text.find('\n') == std::string::npos) {
        // Reading one byte at a time leaves everything after the line feed in the pipe and never
        // waits for more than the line needs.
        auto n = out.read(std::span<char>(&byte, 1));
        // A read error or the end of the output gives back what came so far, without a line feed;
        // otherwise the line feed is part of the text.
        if (!n || n.value() == 0) break;
        text += byte;
    }
    return text;
}

// A process the listener left behind (out of its group: a daemon) lives on
// through send's and hook-check's runs, which end their own leftovers, and
// ends with the listener's part of the run (on POSIX by the listener's mark,
// on Windows with the listener's job).
TEST(CommandLeftovers, AListenersLeftoverOutlivesTheOtherRunsAndEndsWithTheListener) {
    platform::own_all_descendants();  // the leftovers, orphaned, come to us
    ChildRoot root("leave-holder");
    platform::Child listener = spawn_product(root.product(), {}, {});
    auto out = listener.take_stdout();
    // The line holds the process id of what the child left behind; std::stoul stops at the line
    // feed.
    const auto daemon = static_cast<std::uint32_t>(std::stoul(first_line(*out)));
    EXPECT_EQ(listener.wait().value(), 0);
    // Same root and so same mode: send and hook-check each leave a process too. Only the command
    // word in the mark tells these from the listener's.
    const CompletedRun send = run_send(root.product(), "a", "b");
    const auto send_leftover = static_cast<std::uint32_t>(std::stoul(send.out));
    const HookCheckRun hook = run_hook_check(root.product(), "s");
    const auto hook_leftover = static_cast<std::uint32_t>(std::stoul(hook.out));
    // Both leftovers must be gone by the time their run has returned, with no further call needed.
    EXPECT_FALSE(platform::process_running(send_leftover));
    EXPECT_FALSE(platform::process_running(hook_leftover));
    EXPECT_TRUE(platform::process_running(daemon));
    (void)listener.terminate();
    // The listener has already exited, so its daemon is found by the mark it inherited.
    platform::end_descendants_carrying(command_process_mark(root.root(), ProductCommand::Listener));
    EXPECT_FALSE(platform::process_running(daemon));
}

// Runs the stream reader over the scripted child's output to its end, into a
// capture of `cap` bytes.
std::shared_ptr<StreamCapture> capture_of(const std::string& mode, std::size_t cap = product::listener_output_cap) {
    ChildRoot child(mode);
    platform::Child started = spawn_product(child.product(), {}, {});
    auto capture = std::make_shared<StreamCapture>(cap);
    // Never set here, so the readers run on to the end of the output, or to an overflow.
    const auto deadline = std::make_shared<ReaderDeadline>();
    // Standard error is read on its own so that a child writing much there cannot block and hold
    // up the output under test.
    runner::JoinHandle errors = start_discarding_reader(*started.take_stderr(), deadline);
    runner::JoinHandle reader = start_stream_reader(*started.take_stdout(), capture, deadline);
    // Both readers are joined before the capture is looked at or returned, so it no longer changes
    // under the caller.
    EXPECT_FALSE(reader.join());
    EXPECT_FALSE(errors.join());
    // A reader that gave up on an overflow leaves the child writing into a closed pipe.
    if (!capture->overflowed()) {
        EXPECT_EQ(started.wait().value(), 0);
    }
    return capture;
}

std::string captured_lines(const std::string& mode) { return capture_of(mode)->copy(); }

TEST(StreamReader, CollectsWholeLinesUntilTheEndOrABadLine) {
    struct Case {
        std::string mode;
        std::string capture;
    };
    // A line that is not valid UTF-8 ends the collecting, but the lines before it stay: "one"
    // survives in bad-utf8. A child without output gives an empty capture, not one stray line
    // feed.
    const Case cases[] = {
        {"crlf", "a\nb\n"},
        {"cr-last", "a\nb\r\n"},  // only a carriage return before a line feed ends a line
        {"bad-utf8", "one\n"},
        {"silent", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(captured_lines(c.mode), c.capture) << c.mode;
}

TEST(StreamReader, AnOutputPastTheCapMarksTheCaptureOverflowed) {
    struct Case {
        std::string mode;
        std::size_t cap;
        bool overflowed;
    };
    // The second cap is 262145 bytes: 262144 for the line and 1 for its line feed. Reaching the
    // cap is allowed; only going past it is an overflow.
    const Case cases[] = {
        {"flood", 100 * 1024, true},       // 256 KiB in one line, without a line feed
        {"flood", 256 * 1024 + 1, false},  // the line and the line feed added to it fit exactly
        {"crlf", 2, true},                 // "a" and its line feed fit, "b" does not
    };
    for (const auto& c : cases) {
        const auto capture = capture_of(c.mode, c.cap);
        EXPECT_EQ(capture->overflowed(), c.overflowed) << c.mode << " " << c.cap;
        // Holds with and without an overflow: the capture never keeps more than its cap.
        EXPECT_LE(capture->copy().size(), c.cap) << c.mode;
    }
}

TEST(StreamReader, GivesUpAtItsDeadlineWhileTheOutputStaysOpen) {
    ChildRoot child("hang");
    platform::Child started = spawn_product(child.product(), {}, {});
    auto deadline = std::make_shared<ReaderDeadline>();
    runner::JoinHandle reader =
        start_stream_reader(*started.take_stdout(), std::make_shared<StreamCapture>(), deadline);
    // Set only after the reader has started, so a reader already at work has to notice the change.
    deadline->set(std::chrono::steady_clock::now());
    EXPECT_FALSE(reader.join());  // returns although the child still holds its output
    // The child is still running, so it was the deadline that ended the reader and not the end of
    // the output.
    EXPECT_FALSE(started.try_wait().value().has_value());
}

TEST(RunToCompletion, AChildCutShortFailsWithItsNameAndTheCause) {
    struct Case {
        platform::RunEnd end;
        std::string err;
        std::string message;
    };
    const Case cases[] = {
        {platform::RunEnd::DeadlinePassed, "", "send did not exit within 7 s"},
        {platform::RunEnd::DeadlinePassed, "slow\n", "send did not exit within 7 s; stderr: slow\n"},
        {platform::RunEnd::OutputCapped, "", "send wrote more than 16 MiB to standard output"},
        {platform::RunEnd::ErrorOutputCapped, "", "send wrote more than 16 MiB to standard error"},
    };
    // No child is involved: each way of being cut short is passed in directly. The standard error
    // text is added to the message only when there is some.
    for (const auto& c : cases) {
        EXPECT_EQ(raised_text([&] { raise_if_cut_short("send", c.end, c.err, std::chrono::seconds(7)); }), c.message);
    }
    raise_if_cut_short("send", platform::RunEnd::Exited, "", std::chrono::seconds(7));  // no failure
}

TEST(RunToCompletion, AHangingHookCheckIsEndedAtTheChildBound) {
    ChildRoot child("hang");
    ProductContext product = child.product();
    // One second in place of the default bound keeps the test short, as the child would not end by
    // itself.
    product.child_bound = std::chrono::seconds(1);
    const HookCheckRun run = run_hook_check(product, "s");
    // hook-check hands a run cut short back in `end` for the caller to judge, where
    // raise_if_cut_short would raise.
    EXPECT_EQ(run.end, platform::RunEnd::DeadlinePassed);
    EXPECT_EQ(run.exit_code, platform::terminated_exit_code);
}

}  // namespace
}  // namespace race_check
