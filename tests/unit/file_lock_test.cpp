/*
 * Takes one lock file through several handles in one process and checks who holds it after a
 * release, a move and a wait. Each test has a scratch folder of its own, so no lock path is shared
 * between tests. Where acquire() waits for the lock, try_acquire() answers at once, so the tests
 * use it to probe whether the path is free.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/scratch_folder.hpp"

namespace {

using platform::FileLock;

TEST(FileLock, ASecondOpenCannotTakeTheLockUntilTheFirstLetsItGo) {
    shr_test::ScratchFolder folder;
    const std::string path = (folder.path() / "claim.lock").string();
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first) << first.error().describe();
    EXPECT_TRUE(first.value().held());

    const auto refused = FileLock::try_acquire(path);
    ASSERT_FALSE(refused);
    // WouldBlock tells a lock in use apart from a file that cannot be opened, which the last test
    // expects as NotFound.
    EXPECT_EQ(refused.error().kind, platform::ErrorKind::WouldBlock) << refused.error().describe();

    first.value().release();
    EXPECT_FALSE(first.value().held());
    const auto second = FileLock::try_acquire(path);
    EXPECT_TRUE(second) << second.error().describe();
}

TEST(FileLock, AMovedLockIsHeldByItsNewOwnerOnly) {
    shr_test::ScratchFolder folder;
    const std::string path = (folder.path() / "claim.lock").string();
    auto taken = FileLock::acquire(path);
    ASSERT_TRUE(taken) << taken.error().describe();
    FileLock owner = std::move(taken.value());
    {
        FileLock moved_from = std::move(owner);
        EXPECT_FALSE(owner.held());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        // The moved-from lock going away must not let the lock go.
        owner = std::move(moved_from);
    }
    ASSERT_TRUE(owner.held());
    EXPECT_FALSE(FileLock::try_acquire(path));
    owner.release();
    EXPECT_TRUE(FileLock::try_acquire(path));
}

TEST(FileLock, AWaitingAcquireGetsTheLockOnceItIsLetGo) {
    shr_test::ScratchFolder folder;
    const std::string path = (folder.path() / "claim.lock").string();
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first) << first.error().describe();
    // Written by the waiter's thread and read here while that thread may still run, hence atomic.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        const auto second = FileLock::acquire(path);
        got = second.ok();
    });
    // However long this pause is, the waiter must not have the lock yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    // The release has to come before join(): the waiter is blocked in acquire() until then, so
    // joining first would never return.
    first.value().release();
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST(FileLock, AFileThatCannotBeOpenedIsAnErrorNamingTheCallAndPath) {
    shr_test::ScratchFolder folder;
    const std::string path = (folder.path() / "missing" / "claim.lock").string();
    // The folder named missing is not created, so both the waiting and the non-waiting call fail
    // on the open itself.
    for (const bool wait : {true, false}) {
        const auto lock = wait ? FileLock::acquire(path) : FileLock::try_acquire(path);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind, platform::ErrorKind::NotFound);
        EXPECT_NE(lock.error().describe().find(path), std::string::npos) << lock.error().describe();
    }
}

}  // namespace
