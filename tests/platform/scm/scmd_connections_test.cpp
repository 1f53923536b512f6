// scmd against callers that hold what they can: connections of other users, requests sent by
// halves, replies never taken, idle connections, and a descriptor limit that runs out. Root, the
// group "kelvadon" and scmd's own work always get through, nothing held outlives its time-out,
// and a scmd out of descriptors neither spins nor stops serving.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scm/protocol.h"
#include "platform/scm/scmdlimits.h"
#include "tests/platform/scm/raw_client.h"
#include "tests/support/netns.h"
#include "tests/support/scmd.h"

namespace scm {
namespace {

// Users that exist for these tests only through their processes: no account has these ids.
constexpr uid_t kHog = 61901;
constexpr uid_t kOtherHog = 61902;
constexpr uid_t kThirdHog = 61903;
constexpr uid_t kMember = 61904;
constexpr uid_t kBystander = 61905;

// How a test's scmd runs: its time-outs, and a descriptor limit set before it starts.
struct Setting {
  std::string idleTimeout = "300";
  std::string requestTimeout = "10";
  std::string startTimeout = "10";
  rlim_t fileLimit = 0;  // 0: the test's own
};

class ScmdConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::UsersCanSwitch()) GTEST_SKIP() << testsupport::kUsersCannotSwitch;
  }
  void TearDown() override {
    if (!scmd_) return;
    scmd_->Stop();
    if (HasFailure()) std::cerr << scmd_->Log();
  }

  // Starts scmd in a new state folder.
  void StartScmd(const Setting& setting) {
    dir_ = std::make_unique<testsupport::TempDir>("kwscm", 0755);
    scmd_ = std::make_unique<testsupport::Scmd>(SCMD_PATH, dir(),
                                                std::vector<std::pair<std::string, std::string>>{
                                                    {kEnvIdleTimeout, setting.idleTimeout},
                                                    {kEnvRequestTimeout, setting.requestTimeout},
                                                    {kEnvStartTimeout, setting.startTimeout}});
    const rlim_t limit = setting.fileLimit;
    scmd_->SetChildSetUp([limit] {
      const rlimit files{limit, limit};
      return limit == 0 || setrlimit(RLIMIT_NOFILE, &files) == 0;
    });
    ASSERT_TRUE(scmd_->Start()) << scmd_->Log();
  }

  // The connections a process of uid (with the groups given) holds to scmd.
  std::unique_ptr<testsupport::ConnectionHog> Hog(uid_t uid, int count,
                                                  const std::vector<gid_t>& groups = {},
                                                  uint32_t announced = 0, size_t partial = 0) {
    return std::make_unique<testsupport::ConnectionHog>(dir(), uid, uid, groups, count, announced,
                                                        partial);
  }

  // The answer to opening the manager on a connection of uid's own, made now: 0, or the error.
  uint32_t OpenAs(uid_t uid, const std::vector<gid_t>& groups = {}) {
    testsupport::ConnectionHog one(dir(), uid, uid, groups, 1);
    if (one.Kept() == 1) return 0;
    return one.Refused() == 1 ? kErrorManagerBusy : 0xDEAD;
  }

  // An answer within the wait's limit: the connection's reads give up then.
  static std::unique_ptr<RawClient> Client(const std::string& dir) {
    auto c = std::make_unique<RawClient>(dir);
    const timeval limit{testsupport::kWaitLimitMs / 1000, 0};
    setsockopt(c->connection().Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return c;
  }

  // True once scmd has closed the connection fd (what it still held to read is read and dropped).
  static bool ClosedByScmd(int fd) {
    char b[4096];
    for (;;) {
      const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

  long ScmdResidentKiB() const {
    std::ifstream s("/proc/" + std::to_string(scmd_->pid()) + "/status");
    for (std::string line; std::getline(s, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

  // Processor time scmd has used so far, in seconds.
  double ScmdCpuSeconds() const {
    std::ifstream s("/proc/" + std::to_string(scmd_->pid()) + "/stat");
    std::string text;
    std::getline(s, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  const std::string& dir() const { return dir_->path(); }

  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::Scmd> scmd_;
};

std::optional<gid_t> Kelvadon() {
  const group* g = getgrnam("kelvadon");
  return g ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
}

// Users that open all the connections they can: each keeps what one user may hold, the others
// together what is not kept for root and the group; root, a member and a user who holds nothing
// get through, whatever descriptor limit scmd runs under. Under a low limit scmd's own work still
// has its descriptors: root may take every connection left, and a record's save and a start
// still work.
TEST_F(ScmdConnections, UsersHoldingConnectionsKeepOutNeitherRootNorMembersNorScmdsWork) {
  const std::optional<gid_t> kelvadon = Kelvadon();
  if (!kelvadon) GTEST_SKIP() << "no group kelvadon here (scripts/setup makes it)";
  // 160 descriptors leave about 135 connections (scmdlimits.h; less what scmd was started with
  // open): 16 kept for root, a quarter for root and the members, the rest for everyone (the
  // test's own connection among them), which the third user does not get whole.
  for (const rlim_t limit : {rlim_t(0), rlim_t(160)}) {
    SCOPED_TRACE(limit);
    TearDown();
    StartScmd(Setting{.fileLimit = limit});
    auto admin = Client(dir());
    const uint32_t m = admin->OpenManager(kManagerAllAccess).second;
    const uint32_t service = admin->Create(m, Config("worker", "/bin/true")).second;

    auto hog = Hog(kHog, 1100);
    EXPECT_EQ(hog->Kept(), int(kMaxConnectionsPerUser));
    EXPECT_EQ(hog->Refused(), 1100 - int(kMaxConnectionsPerUser));
    auto otherHog = Hog(kOtherHog, 1100);
    auto thirdHog = Hog(kThirdHog, 1100);
    EXPECT_EQ(otherHog->Kept(), int(kMaxConnectionsPerUser));
    if (limit) {
      EXPECT_LT(thirdHog->Kept(), int(kMaxConnectionsPerUser));
    } else {
      EXPECT_EQ(thirdHog->Kept(), int(kMaxConnectionsPerUser));
    }
    EXPECT_EQ(OpenAs(kBystander), limit ? kErrorManagerBusy : 0u);  // the others' room is full
    EXPECT_EQ(OpenAs(kMember, {*kelvadon}), 0u);
    EXPECT_EQ(Client(dir())->OpenManager(kManagerConnect).first, 0u);
    EXPECT_NE(scmd_->Log().find("refused a connection of uid " + std::to_string(kHog) +
                                ": the user holds as many connections as one user may"),
              std::string::npos);
    if (!limit) continue;

    // Root takes every connection that is left; its work still has the descriptors it needs: a
    // record saved, a process started.
    std::vector<std::unique_ptr<RawClient>> roots;
    for (;;) {
      auto c = Client(dir());
      const uint32_t err = c->OpenManager(kManagerConnect).first;
      if (err) {
        EXPECT_EQ(err, kErrorManagerBusy);
        break;
      }
      roots.push_back(std::move(c));
      ASSERT_LE(roots.size(), 160u);
    }
    EXPECT_EQ(admin->Call(Request(Op::kChangeDescription).U32(service).OptStr(std::string("d"))),
              0u);
    EXPECT_EQ(admin->Create(m, Config("another", "/bin/true")).first, 0u);
    EXPECT_EQ(admin->Start(service), 1067u);  // it ran, and ended without dispatching
    EXPECT_NE(
        scmd_->Log().find(": scmd holds as many connections as its descriptors leave room for"),
        std::string::npos);
  }
}

// A request sent by halves is dropped after the request time-out, and the memory of the halves
// is bounded before they are read: one user's share of bytes, whatever its connections announce.
// Meanwhile root is served at once.
TEST_F(ScmdConnections, UnfinishedRequestsHoldLittleMemoryAndAreDroppedAfterTheirTimeOut) {
  StartScmd(Setting{.requestTimeout = "2"});
  // Warm-up: the allocator's first connections.
  { Hog(kOtherHog, 40, {}, kMaxFrame, 1024); }
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return Client(dir())->OpenManager(kManagerConnect).first == 0; }));
  [[maybe_unused]] const long before = ScmdResidentKiB();
  auto hog = Hog(kHog, 1100, {}, kMaxFrame, 200 * 1024);
  ASSERT_EQ(hog->Kept(), int(kMaxConnectionsPerUser));
  auto root = Client(dir());
  EXPECT_EQ(root->OpenManager(kManagerConnect).first, 0u);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed memory in quarantine, so RSS says nothing there.) All the
  // connections together announce 8 MiB; scmd takes one user's share.
  EXPECT_LT(ScmdResidentKiB() - before, long(kMaxRequestBytesPerUser / 1024) + 2048)
      << "RSS grew by " << ScmdResidentKiB() - before << " KiB";
#endif
  ASSERT_TRUE(testsupport::WaitFor([&] { return hog->Closed() == hog->Kept(); }));
  EXPECT_NE(scmd_->Log().find("closed a connection of uid " + std::to_string(kHog) +
                              ": its request did not arrive whole within 2 s"),
            std::string::npos)
      << scmd_->Log();
  EXPECT_EQ(root->OpenManager(kManagerConnect).first, 0u);  // a full request in the time there is
}

// An idle connection is closed after the idle time-out; one that waits for a service's answer is
// not, however long the service takes. A client that sends requests and takes no replies is
// closed after the request time-out, and is served one request per round until then.
TEST_F(ScmdConnections, IdleConnectionsAndRepliesNotTakenAreClosed) {
  StartScmd(Setting{.idleTimeout = "1", .requestTimeout = "1", .startTimeout = "3"});
  auto starter = Client(dir());
  const uint32_t m = starter->OpenManager(kManagerAllAccess).second;
  const uint32_t sleeper = starter->Create(m, Config("sleeper", "/bin/sleep 60")).second;

  auto idle = Client(dir());
  ASSERT_EQ(idle->OpenManager(kManagerConnect).first, 0u);
  // No dispatcher answers: the start waits the whole start time-out, three idle time-outs.
  EXPECT_EQ(starter->Start(sleeper), 1053u);
  EXPECT_TRUE(testsupport::WaitFor([&] { return ClosedByScmd(idle->connection().Fd()); }));

  auto greedy = Client(dir());
  const int fd = greedy->connection().Fd();
  fcntl(fd, F_SETFL, O_NONBLOCK);
  // Far more requests than the replies that fit in the socket: scmd's replies stop going out,
  // and then scmd stops reading; the send takes no more.
  std::string requests;
  for (int i = 0; i < 100000; ++i)
    requests += Frame(Request(Op::kQueryStatus).U32(1).Payload());
  size_t sent = 0;
  for (;;) {
    const ssize_t n = send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ASSERT_LT(sent, requests.size());
  auto other = Client(dir());
  EXPECT_EQ(other->OpenManager(kManagerConnect).first, 0u);
  EXPECT_TRUE(testsupport::WaitFor([&] {  // its replies unread, the hang-up shows
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }));
  EXPECT_NE(scmd_->Log().find("did not take its reply within 1 s"), std::string::npos);
}

// scmd's descriptors, by number, and what each stands for.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    out[std::stoi(e.path().filename())] = std::filesystem::read_symlink(e.path()).string();
  return out;
}

// A descriptor limit lowered to the number of scmd's spare descriptor (the limit bounds the
// numbers of new descriptors, and every number below the spare's is taken): a new connection
// waits in the listener's queue, the loop sleeps meanwhile (scmd's processor time stays low over
// the wait for a request time-out), and the connections it has are served. Once the limit is
// back, the waiting connection is served too.
TEST_F(ScmdConnections, OutOfDescriptorsItNeitherSpinsNorStopsServing) {
  StartScmd(Setting{.requestTimeout = "2"});
  auto held = Client(dir());
  ASSERT_EQ(held->OpenManager(kManagerConnect).first, 0u);
  auto halves = Client(dir());
  ASSERT_EQ(halves->OpenManager(kManagerConnect).first, 0u);

  // The spare is the descriptor scmd opens just before its signal descriptor.
  const std::map<int, std::string> fds = Descriptors(scmd_->pid());
  int spare = -1;
  for (const auto& [fd, what] : fds)
    if (what == "anon_inode:[signalfd]") spare = fd - 1;
  ASSERT_TRUE(fds.count(spare) && fds.at(spare) == "/dev/null") << spare;
  rlimit before{};
  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  const rlimit lowered{rlim_t(spare), before.rlim_max};
  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);

  uint32_t err;
  auto waiting = Connection::Open(dir(), &err);
  ASSERT_TRUE(waiting);
  const std::string request = Frame(Request(Op::kOpenManager).U32(kManagerConnect).Payload());
  ASSERT_EQ(send(waiting->Fd(), request.data(), request.size(), MSG_NOSIGNAL),
            ssize_t(request.size()));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return scmd_->Log().find("out of descriptors") != std::string::npos; }));

  const double cpu = ScmdCpuSeconds();
  EXPECT_EQ(held->OpenManager(kManagerConnect).first, 0u);  // still served
  // Half a request, which scmd drops after the request time-out.
  ASSERT_EQ(send(halves->connection().Fd(), request.data(), 6, MSG_NOSIGNAL), 6);
  EXPECT_TRUE(testsupport::WaitFor([&] { return ClosedByScmd(halves->connection().Fd()); }));
  EXPECT_LT(ScmdCpuSeconds() - cpu, 1.0) << "scmd spun while out of descriptors";

  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  std::string reply;
  const timeval limit{testsupport::kWaitLimitMs / 1000, 0};
  setsockopt(waiting->Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ASSERT_TRUE(ReadFrame(waiting->Fd(), reply));
  uint32_t answer = 0xDEAD;
  Reader(reply).U32(answer);
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(Client(dir())->OpenManager(kManagerConnect).first, 0u);
  EXPECT_EQ(held->OpenManager(kManagerConnect).first, 0u);
}

// A soft limit lowered below the descriptors scmd watches (poll refuses to watch more than it
// allows) is raised back to the hard one: scmd goes on serving.
TEST_F(ScmdConnections, ALimitLoweredBelowWhatItWatchesIsRaisedAgain) {
  StartScmd(Setting{});
  auto held = Client(dir());
  ASSERT_EQ(held->OpenManager(kManagerConnect).first, 0u);
  rlimit before{};
  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  const rlimit lowered{2, before.rlim_max};  // it watches its listener, its signals and `held`
  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
  EXPECT_EQ(held->OpenManager(kManagerConnect).first, 0u);
  EXPECT_EQ(Client(dir())->OpenManager(kManagerConnect).first, 0u);
  rlimit after{};
  ASSERT_EQ(prlimit(scmd_->pid(), RLIMIT_NOFILE, nullptr, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_NE(scmd_->Log().find("the descriptor limit (2) fell below the 3 descriptors scmd watches"),
            std::string::npos);
}

}  // namespace
}  // namespace scm
