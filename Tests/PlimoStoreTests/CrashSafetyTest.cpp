#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace plimo {
namespace {

constexpr int kBatchSize = 200;

std::string messageId(int batch, int i) { return "b" + std::to_string(batch) + "-" + std::to_string(i); }

// The child writes batch after batch, each in one transaction, and reports
// every commit through the pipe. It never returns.
[[noreturn]] void writeUntilKilled(const std::filesystem::path& dir, int firstBatch, int reportFd) {
  try {
    LocalStore store(dir);
    for (int batch = firstBatch;; ++batch) {
      std::vector<ChatMessage> messages;
      for (int i = 0; i < kBatchSize; ++i)
        messages.push_back(test::message(messageId(batch, i), "peer:crash", batch * 1000 + i));
      store.insertMessages(messages);
      if (::write(reportFd, &batch, sizeof batch) != sizeof batch) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

// A process killed in the middle of a write transaction loses nothing that
// was committed before, and leaves no part of the interrupted batch.
TEST(CrashSafetyTest, AKilledWriterLosesNoCommittedBatch) {
  test::TestFolder folder;
  const auto dir = folder.stores() / "crash";
  { LocalStore warmUp(dir); }  // makes the archive key before any child needs it

  int nextBatch = 0;
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeUntilKilled(dir, nextBatch, fds[1]);
    }
    ::close(fds[1]);
    int lastCommitted = -1;
    for (int reports = 0; reports < 3; ++reports) {
      int batch = -1;
      ASSERT_EQ(::read(fds[0], &batch, sizeof batch), static_cast<ssize_t>(sizeof batch));
      lastCommitted = batch;
    }
    // Somewhere inside the next batch's transaction.
    std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << status;
    // A commit may have been reported after the three read above.
    int batch = -1;
    while (::read(fds[0], &batch, sizeof batch) == static_cast<ssize_t>(sizeof batch)) lastCommitted = batch;
    ::close(fds[0]);

    LocalStore store(dir);
    for (int b = 0; b <= lastCommitted; ++b)
      for (int i = 0; i < kBatchSize; i += 37)
        ASSERT_TRUE(store.hasMessage(MessageID(messageId(b, i)))) << "round " << round << " lost " << messageId(b, i);
    const auto all = store.listMessages(ThreadID("peer:crash"), -1);
    // The interrupted batch is either wholly there (its report was lost with
    // the child) or not at all.
    const std::size_t committed = static_cast<std::size_t>(lastCommitted + 1) * kBatchSize;
    EXPECT_TRUE(all.size() == committed || all.size() == committed + kBatchSize)
        << "round " << round << ": " << all.size() << " rows after " << lastCommitted + 1 << " batches";
    nextBatch = static_cast<int>(all.size() / kBatchSize);
  }
}

}  // namespace
}  // namespace plimo
