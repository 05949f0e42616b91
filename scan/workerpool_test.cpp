/*
 * Runs a job that succeeds, fails or kills its own process depending on the file name, and checks
 * that each file gets one outcome whatever the number of workers.
 */
#include "scan/workerpool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>

namespace {

// "ok*" files succeed, "bad*" fail with a message, "crash*" kill their worker.
JobOutcome judge(const std::string& file) {
  if (file.rfind("crash", 0) == 0) raise(SIGKILL);
  // The newline is there on purpose: the outcome must arrive with a space in its place.
  if (file.rfind("bad", 0) == 0) return {false, "cannot parse\n" + file};
  return {true, ""};
}

TEST(WorkerPool, RunsEveryFileOnceAndSurvivesDyingWorkers) {
  std::vector<std::string> files;
  // Of 0 to 39, the four numbers ending in 3 crash, the six multiples of 7 are bad and the other
  // thirty are ok.
  for (int i = 0; i < 40; i++) files.push_back((i % 10 == 3 ? "crash" : i % 7 == 0 ? "bad" : "ok") + std::to_string(i));
  // 100 asks for more workers than there are files.
  for (int workers : {1, 3, 100}) {
    std::map<size_t, JobOutcome> outcomes;
    bool ran = runInWorkerProcesses(files, workers, judge, [&](size_t index, const JobOutcome& outcome) {
      EXPECT_EQ(outcomes.count(index), 0u) << "file " << index << " reported twice";
      outcomes[index] = outcome;
    });
    ASSERT_TRUE(ran);
    ASSERT_EQ(outcomes.size(), files.size()) << workers << " workers";
    for (size_t i = 0; i < files.size(); i++) {
      const JobOutcome& outcome = outcomes[i];
      if (files[i].rfind("ok", 0) == 0) {
        EXPECT_TRUE(outcome.ok) << files[i];
      } else if (files[i].rfind("bad", 0) == 0) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "cannot parse " + files[i]);
      } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "worker died: Killed") << files[i];
      }
    }
  }
}

TEST(WorkerPool, NoFilesNoWork) {
  int calls = 0;
  EXPECT_TRUE(runInWorkerProcesses({}, 4, judge, [&](size_t, const JobOutcome&) { calls++; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
