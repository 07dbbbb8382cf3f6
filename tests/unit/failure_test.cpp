#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/thread.hpp"
#include "runner/failure/backtrace_text.hpp"
#include "runner/failure/capture.hpp"
#include "runner/failure/failure.hpp"
#include "runner/failure/failure_hook.hpp"
#include "runner/failure/threads.hpp"

namespace runner {
namespace {

using platform::BacktraceFrame;
using platform::BacktraceSymbol;

// Start addresses of the two functions that bound the short backtrace: frames after INNER are
// shown until OUTER is met.
constexpr std::uintptr_t OUTER = 0x1000, INNER = 0x2000;
constexpr BacktraceWindow WINDOW{OUTER, INNER};

// The instruction address lies 0x10 past the start of the function, as in a real call. The window
// must therefore be matched by the start, while the full style prints the instruction address:
// INNER appears as 0x2010.
BacktraceFrame frame(std::uintptr_t start, std::vector<BacktraceSymbol> symbols = {}) {
    return BacktraceFrame{start + 0x10, start, std::move(symbols)};
}

BacktraceFrame named(std::uintptr_t start, const std::string& name) { return frame(start, {{name, "", 0, 0}}); }

const std::string HEADER = "stack backtrace:\n";
const std::string CLOSING =
    "note: Some details are omitted, run with `CHECK_BACKTRACE=full` for a verbose backtrace.\n";

// Frames run from the innermost call outwards, so everything up to INNER and from OUTER on is
// hidden, and numbering begins at 0 with the first shown frame. Two symbols in one frame are
// inlined calls and share a number. A column of 0 is left out, as in "ns/a.hpp:7".
TEST(BacktraceText, ShortStyleShowsTheWindowBetweenTheMachineryAndTheCheckCall) {
    const std::vector<BacktraceFrame> frames = {
        named(0x100, "runner::default_failure_hook(runner::FailureInfo const&)"),
        named(INNER, "runner::raise_counted"),
        frame(0x300, {{"void ns::inlined<int>(int)", "ns/a.hpp", 7, 0}, {"ns::outer(int)", "ns/a.cpp", 12, 5}}),
        frame(0x400),
        named(OUTER, "runner::catch_failure"),
        named(0x600, "runner::run_worker"),
    };
    EXPECT_EQ(backtrace_text(frames, BacktraceStyle::Short, WINDOW), HEADER +
                                                                         "   0: ns::inlined<int>\n"
                                                                         "             at ns/a.hpp:7\n"
                                                                         "      ns::outer\n"
                                                                         "             at ns/a.cpp:12:5\n"
                                                                         "   1: <unknown>\n" +
                                                                         CLOSING);
}

// INNER starts showing and OUTER stops it, several times in one stack. Between a and b only x
// counts as omitted, not the two boundary frames, and between b and c it is y and z. The hook at
// the front gets no mark, as nothing was shown before it.
TEST(BacktraceText, ShortStyleMarksOnlyStretchesBetweenShownFrames) {
    const std::vector<BacktraceFrame> frames = {
        named(0x100, "hook"), named(INNER, "raise"), named(0x300, "a"),     named(OUTER, "boundary"),
        named(0x500, "x"),    named(INNER, "raise"), named(0x700, "b"),     named(OUTER, "boundary"),
        named(0x900, "y"),    named(0xa00, "z"),     named(INNER, "raise"), named(0xc00, "c"),
    };
    EXPECT_EQ(backtrace_text(frames, BacktraceStyle::Short, WINDOW),
              HEADER +
                  "   0: a\n      [... omitted 1 frame ...]\n   1: b\n      [... omitted 2 frames ...]\n   2: c\n" +
                  CLOSING);
}

// The stack holds "raise" and f1 to f149. The 101 frames looked at are "raise" and f1 to f100, and
// as "raise" is not shown, the last number is 99. No omission mark stands for the rest.
TEST(BacktraceText, ShortStyleLooksAtNoMoreThan101Frames) {
    std::vector<BacktraceFrame> frames = {named(INNER, "raise")};
    // Starting at 0x10000 keeps these addresses clear of OUTER and INNER, which would switch the
    // showing off or on.
    for (std::uintptr_t i = 1; i < 150; ++i) frames.push_back(named(0x10000 + i, "f" + std::to_string(i)));
    const std::string text = backtrace_text(frames, BacktraceStyle::Short, WINDOW);
    EXPECT_NE(text.find("  99: f100\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("f101"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("  99: f100\n" + CLOSING)) << text;
}

// The window has no effect here: both boundary frames appear, signatures stay whole and the
// closing note is missing. A symbol without a file gets no "at" line.
TEST(BacktraceText, FullStyleShowsEveryFrameWithItsAddress) {
    const std::vector<BacktraceFrame> frames = {
        named(INNER, "runner::raise_counted(std::string, bool)"),
        frame(0xabc, {{"inner()", "a.cpp", 3, 9}, {"outer()", "", 0, 0}}),
        frame(0xdef0),
        named(OUTER, "runner::catch_failure()"),
    };
    EXPECT_EQ(backtrace_text(frames, BacktraceStyle::Full, WINDOW),
              HEADER +
                  "   0: 0x0000000000002010 - runner::raise_counted(std::string, bool)\n"
                  "   1: 0x0000000000000acc - inner()\n"
                  "                                  at a.cpp:3:9\n"
                  "                           outer()\n"
                  "   2: 0x000000000000df00 - <unknown>\n"
                  "   3: 0x0000000000001010 - runner::catch_failure()\n");
}

// Return type, parameters, a trailing const and clone notes go, while template arguments stay.
// Cutting at the first parenthesis would not do: "operator()", "(anonymous namespace)" and "void
// ()" inside template arguments all contain some that belong to the name. The long spelling of the
// standard string is shortened to std::string where it remains.
TEST(BacktraceText, ShortSymbolNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"main", "main"},
        {"runner::raise_failure(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >, "
         "std::source_location)",
         "runner::raise_failure"},
        {"void runner::assert_equal<unsigned long, unsigned long>(unsigned long const&, unsigned long const&)",
         "runner::assert_equal<unsigned long, unsigned long>"},
        {"std::function<void ()>::operator()() const", "std::function<void ()>::operator()"},
        {"runner::(anonymous namespace)::call_check(std::function<std::optional<std::__cxx11::basic_string<char, "
         "std::char_traits<char>, std::allocator<char> > > ()> const&)::{lambda()#1}::operator()() const",
         "runner::(anonymous namespace)::call_check(std::function<std::optional<std::string> ()> const&)::{lambda()#1}"
         "::operator()"},
        {"ns::f(int) [clone .cold]", "ns::f"},
        {"bool ns::operator<(ns::A const&, ns::A const&)", "ns::operator<"},
        {"ns::g(std::basic_string_view<char, std::char_traits<char> >)", "ns::g"},
    };
    for (const auto& [demangled, shown] : cases) EXPECT_EQ(short_symbol_name(demangled), shown) << demangled;
}

// Only an absent variable and exactly "0" turn backtraces off, and only lower-case "full" gives
// the full style. The other values listed, including the empty one and "00", mean short.
TEST(BacktraceStyleVariable, ValuesGiveStyles) {
    const std::pair<std::optional<std::string>, BacktraceStyle> cases[] = {
        {std::nullopt, BacktraceStyle::Off}, {"0", BacktraceStyle::Off},     {"1", BacktraceStyle::Short},
        {"", BacktraceStyle::Short},         {"full", BacktraceStyle::Full}, {"FULL", BacktraceStyle::Short},
        {"00", BacktraceStyle::Short},
    };
    for (const auto& [value, style] : cases)
        EXPECT_EQ(parse_backtrace_style(value), style) << value.value_or("(absent)");
}

// Records what the failure hook is told, in place of the default hook.
struct Told {
    std::optional<std::string> text;
    bool fixed_text;
    unsigned line;
    bool can_unwind;
    bool no_backtrace;
    std::size_t count;  // the thread's failure count while the hook runs
    std::string file;   // the file the message names
};
// Global because the hook is a plain function with no object to write to. Threads started by a
// test append here too, so the tests join each one before they read it or raise the next failure.
std::vector<Told> told;

void recording_hook(const FailureInfo& failure) {
    // The text and file name are copied because the record is read after the hook has returned.
    // The count has to be taken here, since it is back at 0 once the failure has been caught.
    told.push_back({failure.text ? std::optional<std::string>(*failure.text) : std::nullopt, failure.fixed_text,
                    failure.location.line(), failure.can_unwind, failure.no_backtrace, thread_failure_count(),
                    std::string(reported_file(failure))});
}

// Puts the recording hook in place for one test and restores the earlier one afterwards, even if
// an assertion ended the test early.
class FailureHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        told.clear();
        previous_ = set_failure_hook(recording_hook);
    }
    void TearDown() override { set_failure_hook(previous_); }

private:
    FailureHook previous_ = nullptr;
};

TEST_F(FailureHookTest, RaisedFailuresReachTheHookAndTheCatchingPoint) {
    // The raise has to stay on the very next line, or the expected number no longer fits.
    const unsigned fixed_line = __LINE__ + 1;
    // A literal is reported as fixed text. The composed std::string below is not, though both
    // reach the catching point in the same way.
    const auto fixed = catch_failure([] { raise_failure("fixed text"); });
    const unsigned composed_line = __LINE__ + 1;
    const auto composed = catch_failure([] { raise_failure(std::string("composed ") + "text"); });

    ASSERT_TRUE(fixed && composed);
    EXPECT_EQ(fixed->text, "fixed text");
    EXPECT_EQ(composed->text, "composed text");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].text, "fixed text");
    EXPECT_TRUE(told[0].fixed_text);
    EXPECT_EQ(told[0].line, fixed_line);
    EXPECT_FALSE(told[1].fixed_text);
    EXPECT_EQ(told[1].line, composed_line);
    for (const Told& t : told) {
        EXPECT_TRUE(t.can_unwind);
        EXPECT_FALSE(t.no_backtrace);
        EXPECT_EQ(t.count, 1u);
    }
    // Catching lowers the count again, so an earlier failure does not make a later one look
    // nested.
    EXPECT_EQ(thread_failure_count(), 0u);
    // A body that returns normally gives an empty result.
    EXPECT_EQ(catch_failure([] {}), std::nullopt);
}

// Raises six failures in and around the scope of a CheckFailureFile and compares the file named
// for each. Inside the scope it is the check's source path, outside it the C++ file of the raise.
TEST_F(FailureHookTest, TheChecksFailuresNameItsSourcePathOnItsOwnThreads) {
    const std::string cpp_file = Location::current().file_name();
    const std::string source_path = "tests\\stream_hook_race";
    (void)catch_failure([] { raise_failure("the runner's own"); });
    {
        const CheckFailureFile check_file(source_path);
        (void)catch_failure([] { raise_failure("the check's"); });
        (void)catch_failure([] { throw std::runtime_error("escaped from the check"); });
        // The helper thread is started inside the scope and must name the same source path.
        // Joining it here also fixes its place in the recorded order.
        auto helper = spawn_thread("helper", [] { raise_failure("on a thread the check started"); });
        ASSERT_TRUE(helper);
        EXPECT_TRUE(helper.value().join());
        {
            // An empty path hides the outer one, so this failure names the C++ file again,
            // although check_file is still alive.
            const CheckFailureFile no_path("");
            (void)catch_failure([] { raise_failure("a check without a source path"); });
        }
    }
    (void)catch_failure([] { raise_failure("after the check"); });

    std::vector<std::string> files;
    for (const Told& t : told) files.push_back(t.file);
    EXPECT_EQ(files, (std::vector<std::string>{cpp_file, source_path, source_path, source_path, cpp_file, cpp_file}));
    // Both scopes have ended, so no source path may be left behind on this thread.
    EXPECT_EQ(check_failure_file(), "");
}

// The second failure is raised inside the handler of the first, which is not finished yet, so the
// hook sees a count of 2. Only the second reaches the outer catching point, and after that the
// count is 0 again.
TEST_F(FailureHookTest, AFailureRaisedWhileAnotherIsHandledCountsTwo) {
    const auto caught = catch_failure([] {
        try {
            raise_failure("first");
        } catch (const Failure&) {
            raise_failure("second");
        }
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->text, "second");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].count, 1u);
    EXPECT_EQ(told[1].count, 2u);
    EXPECT_EQ(thread_failure_count(), 0u);
}

TEST_F(FailureHookTest, OtherExceptionsAreFailuresReportedWithoutBacktrace) {
    const auto error = catch_failure([] { throw std::runtime_error("out of range"); });
    // An int carries no message, so the failure has no text and is described by its type name.
    // Only its presence is checked, as the spelling depends on the compiler.
    const auto value = catch_failure([] { throw 42; });

    ASSERT_TRUE(error && value);
    EXPECT_EQ(error->text, "out of range");
    EXPECT_EQ(value->text, std::nullopt);
    EXPECT_FALSE(value->type_name.empty());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].text, "out of range");
    EXPECT_EQ(told[1].text, std::nullopt);
    for (const Told& t : told) EXPECT_TRUE(t.no_backtrace);
}

// Covers a normal end, a raised failure and a foreign exception. In the last two, join returns
// true instead of the exception ending the process.
TEST_F(FailureHookTest, AFailureEndsOnlyItsThreadAndTheJoinerLearnsOfIt) {
    const std::pair<std::function<void()>, bool> cases[] = {
        {[] {}, false},
        {[] { raise_failure("on a thread"); }, true},
        {[] { throw std::logic_error("thrown on a thread"); }, true},
    };
    for (const auto& [body, fails] : cases) {
        auto thread = spawn_thread("failing", body);
        ASSERT_TRUE(thread);
        EXPECT_EQ(thread.value().join(), fails);
    }
}

TEST(DefaultFailureHook, WritesTheMessageIntoTheThreadsCapture) {
    const Location where = Location::current();
    const std::string long_text(600, 'x');
    for (const std::optional<std::string>& name :
         {std::optional<std::string>("a named thread"), std::optional<std::string>()}) {
        std::string captured, expected;
        auto thread = spawn_thread(name, [&] {
            auto buffer = std::make_shared<CaptureBuffer>();
            set_thread_capture(buffer);
            default_failure_hook(FailureInfo{long_text, false, where, true, true});
            EXPECT_EQ(thread_capture(), buffer) << "the capture is put back";
            set_thread_capture(nullptr);
            captured = buffer->contents();
            expected = failure_message(name.value_or("<unnamed>"), platform::current_thread_id(), where.file_name(),
                                       where, long_text);
        });
        ASSERT_TRUE(thread);
        EXPECT_FALSE(thread.value().join());
        EXPECT_EQ(captured, expected);
    }
}

// The file comes from the separate argument, while line and column come from the location, so a
// check's source path can stand in place of the C++ file. Text of several lines or 700 characters
// must come through uncut, framed by one newline before and one after.
TEST(FailureMessage, NamesTheThreadAndTheLocation) {
    struct Case {
        std::string name;
        std::string text;
    };
    const Location where = Location::current();
    const std::string line_and_column = ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
    const std::string prefix = "' (4242) panicked at tests\\stream_hook_race" + line_and_column + ":\n";
    for (const Case& c :
         {Case{"main", "one line"}, Case{"<unnamed>", "two\nlines"}, Case{"w", std::string(700, 'y')}}) {
        EXPECT_EQ(failure_message(c.name, 4242, "tests\\stream_hook_race", where, c.text),
                  "\nthread '" + c.name + prefix + c.text + "\n");
    }
}

}  // namespace
}  // namespace runner
