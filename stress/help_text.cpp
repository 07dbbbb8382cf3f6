/*
 * Keeps the whole help page as one literal and returns it as a new string on each call. Nothing in
 * it is computed: defaults, limits and exit statuses are typed into the text, not taken from the
 * code that applies them. Whoever changes one of those values has to change the wording here too.
 */
#include "stress/help_text.hpp"

namespace stress {

// Two passages mirror code elsewhere. The default of --strategy is the choice chosen_strategy
// makes: call-hold where platform::CallWatch is available, else aligned. The usage line of --merge
// names the four outputs that open_outputs handles for merge_shards.
std::string stress_help_text() {
    // In a raw literal each space, line break and backslash is printed as typed, so the columns
    // are aligned with spaces and the text ignores the code's indentation. It begins right after
    // the opening parenthesis, which avoids an empty first line, and the break before the closing
    // one ends the last line with a line feed. A closing parenthesis directly followed by a double
    // quote would end the literal early.
    return R"(stream_hook_race_stress: runs the stream/hook-check race many times, moving
hook-check's claim onto the listener's, and says how sure the passes make us
that the product delivers exactly once.

Usage:
  stream_hook_race_stress [OPTIONS]
  stream_hook_race_stress --merge FILE.json... [--json FILE] [--svg FILE] [--html FILE]
                          [--junit FILE]
  stream_hook_race_stress --replay RUNS.json --index I [-n N] [-p P]

Options:
  -n, --runs N          runs in all (default 200)
  -d, --duration TIME   run until TIME has passed instead: 90s, 10m, 2h
  -p, --parallel P      scenarios at once, each with its own sandbox and agent
                        (1 to 64; default: the number of processors)
      --strategy NAME   how each run is paced (default call-hold where the
                        product's calls can be watched, else aligned):
                        call-hold  record the claims' file-system calls, then
                                   hold one claimant at each of its calls in
                                   turn while the other claims (Linux, Windows)
                        aligned    learn the product's latencies, then hold
                                   the listener and release it where the two
                                   claims meet
                        uniform    hook-check a drawn number of ms after send
      --gap MIN..MAX    uniform: pause in ms between send's exit and
                        hook-check's start, drawn per run (default 0..60)
      --seed S          seed of the schedules (default: drawn, and printed)
      --fail-fast       stop at the first violation
      --all-violations  show every violation as it happens (default: the
                        first 3, then only their count)
      --timeout SECONDS
                        bound on each send and hook-check run (default:
                        CHECK_CHILD_TIMEOUT, else 120)
      --product PATH    run against this product instead of the one built in
      --keep DIR        keep each run that is not clean (at most 20 of each
                        kind) in DIR/<campaign id>/run-<number>/: body, both
                        outputs, run.json, timeline.svg, and the product's
                        own files of the run in product/ (at most 16 MiB)
      --json FILE       the campaign, one JSON object per run, then a summary
      --svg FILE        a chart of the runs by what the strategy varies: gap
                        bucket, listener's slice or held call
      --html FILE       a self-contained report: table, chart, bound, the
                        first violations with their timelines
      --junit FILE      the verdict as a JUnit XML report: one test case,
                        failed when a violation was seen, skipped when no
                        run was judged
      --merge FILE...   combine the summaries of several --json files
      --replay FILE     rerun the recorded schedule of one run of a --json
                        file N times (default 10) and count how often its
                        outcome comes again
      --index I         the run to replay
  -h, --help            this text

Exit status: 0 no violation seen, 1 a violation seen, 2 usage error or an
output that cannot be written, 3 nothing proven: no run reached a verdict, or
the claims never met. Interrupted (SIGINT, SIGTERM, SIGHUP), it reports what
it has and ends by that signal.
)";
}

}  // namespace stress
