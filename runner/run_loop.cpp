/*
 * Runs the selected checks and turns their progress into events for one handler. run_loop filters
 * the entries, announces the counts and the seed, shuffles, and then picks the serial or the
 * parallel loop. Both loops start checks with start_check, take completions from a channel and
 * pass each through finish_check before reporting it as Finished. The handler is called on the
 * thread that called run_loop, and its first error ends the loop.
 */
#include "runner/run_loop.hpp"

#include <deque>
#include <map>

#include "runner/check_selection.hpp"
#include "runner/execution.hpp"
#include "runner/failure/failure.hpp"
#include "runner/run_settings.hpp"
#include "runner/shuffle.hpp"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// An explicit seed wins even when shuffling was not asked for, so giving a seed is enough to
// shuffle. An empty result keeps the order of selection.
std::optional<std::uint64_t> run_seed(const RunOptions& options) {
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) raise_failure("Failed to get system time: the clock reads before 1970-01-01");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// Runs one check at a time; no long-running notice in this mode.
IoStatus run_serially(const RunOptions& options, const std::vector<CheckEntry>& queue, bool force_ignore,
                      const EventHandler& handler) {
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    for (CheckId id = 0; id < queue.size(); ++id) {
        if (auto status = handler(Starting{queue[id].descriptor}); !status) return status;
        auto handle = start_check(options, force_ignore, id, queue[id], channel);
        CompletionEvent completion = channel->receive();
        finish_check(handle, completion);
        // Read before the completion is moved into the event below; afterwards its outcome can no
        // longer be relied on.
        const bool stop = options.fail_fast && completion.outcome.is_failing();
        if (auto status = handler(Finished{std::move(completion)}); !status) return status;
        if (stop) break;
    }
    return platform::success();
}

// The moment at which a started check is due its long-running notice. Records are queued in start
// order with the same delay on a steady clock, so the front one is always due first and the loops
// need to look no further.
struct WarningRecord {
    CheckId id;
    CheckDescriptor descriptor;
    Clock::time_point deadline;
};

// Runs up to `workers` checks at once; results are handled as they arrive.
IoStatus run_in_parallel(const RunOptions& options, const std::vector<CheckEntry>& queue, bool force_ignore,
                         std::size_t workers, Clock::duration long_running_after, const EventHandler& handler) {
    // Shared with the workers; after a fail-fast stop, late completions land here unread.
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    // Checks started but not yet finished, keyed by their position in the queue. Absence from this
    // map is what marks a warning record as out of date.
    std::map<CheckId, std::optional<JoinHandle>> running;
    std::deque<WarningRecord> warnings;
    // Matches the size of `running` at the top of each outer pass; it limits the checks in flight
    // to `workers`.
    std::size_t unreported = 0;
    CheckId next = 0;
    while (unreported > 0 || next < queue.size()) {
        // Fills every free slot before waiting: with 4 workers and 10 checks, the first pass
        // starts ids 0 to 3, and each later pass starts one more for the completion just handled.
        while (unreported < workers && next < queue.size()) {
            const CheckId id = next++;
            const auto deadline = Clock::now() + long_running_after;
            if (auto status = handler(Starting{queue[id].descriptor}); !status) return status;
            running[id] = start_check(options, force_ignore, id, queue[id], channel);
            warnings.push_back({id, queue[id].descriptor, deadline});
            ++unreported;
        }
        std::optional<CompletionEvent> completion;
        while (!completion) {
            if (warnings.empty()) {
                completion = channel->receive();
                break;
            }
            // Wakes at a completion or at the earliest deadline. Without a completion, the due
            // records are handled and the wait begins again.
            completion = channel->receive_until(warnings.front().deadline);
            while (!warnings.empty() && warnings.front().deadline <= Clock::now()) {
                const WarningRecord record = std::move(warnings.front());
                warnings.pop_front();
                // Finishing a check leaves its record queued, so it is dropped here when its time
                // comes. A completion received just above is still in the map, so a check that
                // ended after its deadline gets its notice before its Finished event.
                if (running.contains(record.id)) {
                    if (auto status = handler(RunningLong{record.descriptor}); !status) return status;
                }
            }
        }
        auto handle = std::move(running[completion->id]);
        running.erase(completion->id);
        finish_check(handle, *completion);
        const bool stop = options.fail_fast && completion->outcome.is_failing();
        if (auto status = handler(Finished{std::move(*completion)}); !status) return status;
        --unreported;
        if (stop) return platform::success();
    }
    return platform::success();
}

}  // namespace

IoStatus run_loop(const RunOptions& options, const std::vector<CheckEntry>& entries, const EventHandler& handler,
                  Clock::duration long_running_after) {
    std::vector<CheckEntry> queue = select_checks(options, entries);
    // The subtraction relies on selection not returning more entries than it was given: 10 entries
    // with 7 selected report 3.
    if (auto status = handler(FilteredOut{entries.size() - queue.size()}); !status) return status;
    const auto seed = run_seed(options);
    if (auto status = handler(Selected{queue.size(), seed}); !status) return status;
    // A thread count of 0 in the options comes back unchanged. Without the lower bound, the
    // parallel loop would start nothing and wait for a completion that cannot arrive.
    const std::size_t workers = std::max<std::size_t>(worker_count(options), 1);
    // Must come before either loop starts, because a check's id is its position in the shuffled
    // queue.
    if (seed) shuffle_checks(*seed, queue);
    const bool force_ignore = !options.run_tests;
    if (workers == 1) return run_serially(options, queue, force_ignore, handler);
    return run_in_parallel(options, queue, force_ignore, workers, long_running_after, handler);
}

}  // namespace runner
