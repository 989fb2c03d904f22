// What the layer's unit tests share: the test support's sandbox as the working
// directory of each test, files as exact bytes (on the host the test runs on), and running a piece
// of code in a child process so that a stop (which ends the process) can be observed from outside.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/host/memory/memory_host.h"
#include "tests/support/sandbox.h"

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void WriteFile(const std::string& name, const std::string& bytes);
  static std::string ReadFile(const std::string& name);
  static bool Exists(const std::string& name);
  static void MakeReadOnly(const std::string& name);
  static void MakeDirectory(const std::string& name);

  // The test's sandbox, which is the working directory while the test runs.
  std::unique_ptr<test_support::Sandbox> sandbox_;
  std::string directory_;

 private:
  std::string previous_;
};

// The layer's host-independent tests run on each host: the system's own, on
// real files in a fresh directory, and the host in memory, which needs no
// directory and no right on any.
enum class TestHost { kPlatform, kMemory };

class BothHostsTest : public LayerTest, public ::testing::WithParamInterface<TestHost> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// "Platform" or "Memory", for the names of the tests.
std::string HostName(const ::testing::TestParamInfo<TestHost>& info);

#define QLT_ON_BOTH_HOSTS(Suite)         \
  INSTANTIATE_TEST_SUITE_P(Hosts, Suite, \
                           ::testing::Values(TestHost::kPlatform, TestHost::kMemory), HostName)

struct ChildOutcome {
  int exitCode;        // -1 when the child did not exit normally
  std::string output;  // everything the child wrote to standard output
};

// Runs `body` as a whole run of a tool with the standard output console, in a
// child whose standard output goes to a file (or to `standardOutput` when
// given); a body that returns ends the run as StopTool(0). `beforeStart`
// runs in the child before the run starts.
ChildOutcome RunInChild(const std::function<void()>& body, const char* standardOutput = nullptr,
                        const std::function<void()>& beforeStart = {});
