// A stop of the collector loses nothing that had reached it: held still (SIGSTOP) while agents
// send, then stopped, it stores every byte that had arrived on its connections, a megabyte on one
// of them too, and the connections waiting in its listen queue, each record once and whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/collector/program_folder.h"
#include "tests/support/netns.h"
#include "tests/support/peers.h"
#include "tests/support/wait.h"

namespace collectortest {
namespace {

using testsupport::ConnectTcp;
using testsupport::SendAll;
using testsupport::WaitFor;

constexpr char kReceiveBuffers[] = "/proc/sys/net/ipv4/tcp_rmem";

// The default receive buffer of the connections made in this network namespace, for the length
// of a scope: a megabyte can wait on one connection from its start, where the usual default
// (128 KiB) holds it only once its reader has made the buffer grow.
class ReceiveBufferDefault {
 public:
  explicit ReceiveBufferDefault(long bytes) {
    std::ifstream(kReceiveBuffers) >> min_ >> default_ >> max_;
    ok_ = min_ > 0 && Write(min_, std::max(bytes, default_), std::max(bytes, max_));
  }
  ~ReceiveBufferDefault() {
    if (ok_) Write(min_, default_, max_);
  }
  bool ok() const { return ok_; }

 private:
  static bool Write(long min, long def, long max) {
    std::ofstream out(kReceiveBuffers);
    out << min << " " << def << " " << max << "\n";
    out.flush();
    return static_cast<bool>(out);
  }
  long min_ = 0, default_ = 0, max_ = 0;
  bool ok_ = false;
};

// The state letter of a process (/proc/PID/stat): 'T' once SIGSTOP has taken effect.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A record of about 100 bytes: agent a's number n.
std::string Record(int a, int n) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "2026/12/10 08:30:00\tCopy\tPC-%03d\t\t127.0.0.1\tuser\tE:\tUSB\t%06d", a, n);
  std::string r = buf;
  r.resize(100, 'f');
  return r;
}

class CollectorStop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InOwnNetworkNamespace())
      GTEST_SKIP() << "needs a network namespace of its own (its receive buffers are set)";
    if (!buffers_.ok()) GTEST_SKIP() << "the namespace's receive buffers cannot be set";
    ASSERT_TRUE(folder.Start()) << folder.Read("stderr.log");
  }
  void TearDown() override {
    if (folder.Pid() > 0) {
      kill(folder.Pid(), SIGCONT);
      folder.Stop();
    }
    for (int fd : fds_)
      close(fd);
  }

  // Holds the collector still: it reads and accepts nothing until StopIt. (The connection with
  // which Start found the port open is accepted first.)
  void Hold() {
    ASSERT_TRUE(WaitFor([&] { return QueuedConnections(folder.Port()) == 0; }));
    ASSERT_EQ(kill(folder.Pid(), SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return ProcessState(folder.Pid()) == 'T'; }));
  }
  // Asks the collector to stop, lets it go on when it is held, and waits for its end.
  void StopIt() {
    ASSERT_EQ(kill(folder.Pid(), SIGINT), 0);
    ASSERT_EQ(kill(folder.Pid(), SIGCONT), 0);
    const int status = folder.WaitExit(120000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                               << folder.Read("stderr.log");
  }
  // Connects an agent; its socket is closed by TearDown.
  int Agent() {
    fds_.push_back(ConnectTcp(folder.Port()));
    return fds_.back();
  }

  ReceiveBufferDefault buffers_{4 << 20};
  ProgramFolder folder;
  std::vector<int> fds_;
};

// A megabyte on one connection and 300 records on each of twenty more, all sent while the
// collector is held and all of it waiting on its side when the stop comes; the agents keep their
// connections open.
TEST_F(CollectorStop, EverythingThatHadArrivedIsStoredOnceAndWhole) {
  constexpr int kSmall = 20, kSmallRecords = 300, kBigRecords = 10000;
  std::vector<int> agents;
  for (int a = 0; a <= kSmall; ++a) {
    agents.push_back(Agent());
    ASSERT_GE(agents.back(), 0);
  }
  // Accepted before the collector is held: none waits in the queue.
  ASSERT_TRUE(WaitFor([&] {
    return QueuedConnections(folder.Port()) == 0 &&
           OpenAgentConnections(folder.Port()) == kSmall + 1;
  }));
  ASSERT_NO_FATAL_FAILURE(Hold());
  std::vector<std::string> expected;
  std::vector<size_t> sent;
  for (int a = 0; a <= kSmall; ++a) {
    std::string bytes;
    for (int n = 0; n < (a == 0 ? kBigRecords : kSmallRecords); ++n) {
      expected.push_back(Record(a, n));
      bytes += expected.back() + "\r\n";
    }
    ASSERT_TRUE(SendAll(agents[a], bytes)) << a;
    sent.push_back(bytes.size());
  }
  ASSERT_GE(sent[0], 1000000u);
  ASSERT_TRUE(WaitFor([&] {
    for (int a = 0; a <= kSmall; ++a)
      if (UnreadBytes(folder.Port(), LocalPort(agents[a])) != static_cast<long>(sent[a]))
        return false;
    return true;
  })) << "not everything arrived";
  ASSERT_NO_FATAL_FAILURE(StopIt());
  const auto lines = folder.Records();
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(Counted(lines), Counted(expected));
  EXPECT_TRUE(folder.Errors().empty()) << testing::PrintToString(folder.Errors());
}

// A hundred agents connect while the collector is held, each sends one record and keeps its
// connection: at the stop they all wait in the listen queue, and every record is stored.
TEST_F(CollectorStop, TheConnectionsWaitingInTheListenQueueAreStored) {
  constexpr int kAgents = 100;
  ASSERT_NO_FATAL_FAILURE(Hold());
  std::vector<std::string> expected;
  std::vector<int> agents;
  for (int a = 0; a < kAgents; ++a) {
    agents.push_back(Agent());
    ASSERT_GE(agents.back(), 0) << a;
    expected.push_back(Record(a, 0));
    ASSERT_TRUE(SendAll(agents.back(), expected.back() + "\r\n")) << a;
  }
  ASSERT_TRUE(WaitFor([&] {
    if (QueuedConnections(folder.Port()) != kAgents) return false;
    for (int fd : agents)
      if (UnreadBytes(folder.Port(), LocalPort(fd)) != 102) return false;
    return true;
  })) << QueuedConnections(folder.Port())
      << " connections queued";
  ASSERT_NO_FATAL_FAILURE(StopIt());
  EXPECT_EQ(Counted(folder.Records()), Counted(expected));
  EXPECT_TRUE(folder.Errors().empty()) << testing::PrintToString(folder.Errors());
}

// With the descriptor limit lowered below the connections held, agents that come wait in the
// queue (the listener pauses, one error event); at the stop the held connections are read and
// closed first, which gives their descriptors back, and then the waiting ones are taken: every
// record is stored.
TEST_F(CollectorStop, HeldConnectionsGoFirstSoTheQueueFindsDescriptors) {
  constexpr int kHeld = 200, kWaiting = 20;
  std::vector<std::string> expected;
  std::vector<int> held;
  for (int a = 0; a < kHeld; ++a) {
    held.push_back(Agent());
    ASSERT_GE(held.back(), 0) << a;
    expected.push_back(Record(a, 0));
    ASSERT_TRUE(SendAll(held.back(), expected.back() + "\r\n")) << a;
  }
  ASSERT_EQ(folder.WaitForRecords(expected.size()).size(), expected.size());
  const rlimit low{64, 64};
  ASSERT_EQ(prlimit(folder.Pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  for (int a = 0; a < kHeld; ++a) {
    expected.push_back(Record(a, 1));
    ASSERT_TRUE(SendAll(held[a], expected.back() + "\r\n")) << a;
  }
  std::vector<int> waiting;
  for (int a = kHeld; a < kHeld + kWaiting; ++a) {
    waiting.push_back(Agent());
    ASSERT_GE(waiting.back(), 0) << a;
    expected.push_back(Record(a, 0));
    ASSERT_TRUE(SendAll(waiting.back(), expected.back() + "\r\n")) << a;
  }
  const std::string pause =
      "NetSocketSessionAvailable System Error ESocketException : Too many open files (#10024 in "
      "Accept)";
  ASSERT_TRUE(WaitFor([&] { return folder.Errors() == std::vector<std::string>{pause}; }))
      << testing::PrintToString(folder.Errors());
  ASSERT_TRUE(WaitFor([&] {
    if (folder.Records().size() != kHeld * 2u || QueuedConnections(folder.Port()) != kWaiting)
      return false;
    for (int fd : waiting)
      if (UnreadBytes(folder.Port(), LocalPort(fd)) != 102) return false;
    return true;
  })) << folder.Records().size()
      << " records, " << QueuedConnections(folder.Port()) << " queued";
  ASSERT_NO_FATAL_FAILURE(StopIt());
  EXPECT_EQ(Counted(folder.Records()), Counted(expected));
  EXPECT_EQ(folder.Errors(), std::vector<std::string>{pause});
}

}  // namespace
}  // namespace collectortest
