/*
 * Runs one collector process in a temporary folder of its own and reads what it writes. The
 * constructor copies in the service binary, its helper and its libraries, creates the record and
 * log folders and writes a settings file with a free port. Start launches the service in the
 * foreground and waits until the port accepts and the day's event file records the start; Stop or
 * the destructor ends it. Records and Errors parse the day files named from the collector's
 * shifted clock, and the /proc/net/tcp readers let tests watch that port's sockets.
 */
#include "tests/collector/program_folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "collector/dayfiles.h"
#include "rtl/datetime.h"
#include "rtl/files.h"
#include "tests/support/faketime.h"
#include "tests/support/peers.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace collectortest {

namespace {

// How far the collectors' clock is moved: to local noon of the day this process first asks.
int64_t ClockOffsetSeconds() {
  // Computed once and cached, so every collector and every day-file name uses the same shift for
  // the whole run. Example: at local 09:30:00 the offset is 9000 seconds.
  static const int64_t offset = [] {
    // Without fake time the collector keeps the machine clock, so the offset is zero.
    if (!testsupport::FakeTimeAvailable()) return int64_t{0};
    const int64_t now = testsupport::MachineSeconds();
    rtl::TSystemTime noon = rtl::LocalTimeOf(now * 1000000);
    noon.Hour = 12;
    noon.Minute = noon.Second = noon.Millisecond = 0;
    return rtl::EpochOfLocal(noon) / 1000000 - now;
  }();
  return offset;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ProgramFolder::ClockEnv() {
  if (!testsupport::FakeTimeAvailable()) return {};
  return testsupport::FakeTimeEnv(ClockOffsetSeconds());
}

// Day files are named from this shifted time, not the machine's, so the test looks in the file the
// collector writes to.
rtl::TDateTime ProgramFolder::CollectorNow() {
  return rtl::EpochMicrosToDateTime((testsupport::MachineSeconds() + ClockOffsetSeconds()) *
                                    1000000);
}

std::string ProgramFolder::TodayRecords() {
  return collector::kRecordFolder + collector::DayFileName(CollectorNow());
}

std::string ProgramFolder::TodayEvents() {
  return collector::kEventFolder + collector::DayFileName(CollectorNow());
}

std::vector<std::string> ProgramFolder::Records() const {
  return RecordLines(Read(TodayRecords()));
}

std::vector<std::string> ProgramFolder::WaitForRecords(size_t count, int timeoutMs) const {
  std::vector<std::string> lines;
  testsupport::WaitFor(
      [&] {
        // The file is read again on every poll; on timeout the last, shorter read is returned, so
        // callers compare its size.
        lines = Records();
        return lines.size() >= count;
      },
      timeoutMs);
  return lines;
}

std::vector<std::string> ProgramFolder::Errors() const {
  std::vector<std::string> texts;
  for (const auto& e : EventEntries(Read(TodayEvents())))
    if (e.text != "Service Started") texts.push_back(e.text);
  return texts;
}

ProgramFolder::ProgramFolder()
    : tmp_(std::in_place, "kwcollector"), dir_(tmp_->path() + "/"), port_(testsupport::FreePort()) {
  const std::string bin = rtl::ProgramDir();
  fs::copy_file(bin + "KelvadonService", dir_ + "KelvadonService");
  // The daily restart runs the helper from the service's own folder.
  fs::copy_file(bin + "Rekindler", dir_ + "Rekindler");
  fs::copy(bin + "lib", dir_ + "lib", fs::copy_options::recursive);
  fs::create_directory(dir_ + "RecvData");
  fs::create_directory(dir_ + "Log");
  WriteSettings();
}

// Uses an existing folder: nothing is copied, and no temporary folder is owned or removed.
ProgramFolder::ProgramFolder(const std::string& dir)
    : dir_(dir + "/"), port_(testsupport::FreePort()) {
  WriteSettings();
}

void ProgramFolder::WriteSettings(const std::string& more) {
  // Each call rewrites the whole file, so a later call drops the extra sections an earlier one
  // added.
  std::ofstream(dir_ + "KelvadonMan.ini", std::ios::binary)
      << "[KelvadonManager]\r\nPort=" << port_ << "\r\n"
      << more;
}

void ProgramFolder::SetMailSettings(const Keys& mailEnv, const Keys& mail) {
  std::string more;
  for (const auto& [section, keys] : {std::pair{"MailEnv", &mailEnv}, std::pair{"Mail", &mail}}) {
    more += std::string("[") + section + "]\r\n";
    for (const auto& [key, value] : *keys)
      more += key + "=" + value + "\r\n";
  }
  WriteSettings(more);
}

ProgramFolder::~ProgramFolder() {
  // A hard kill: no clean shutdown is attempted here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ProgramFolder::Start(const std::vector<std::string>& extraEnv) {
  if (!Launch(extraEnv)) return false;
  return testsupport::WaitFor([&] {
    int fd = testsupport::ConnectTcp(port_);
    if (fd < 0) return false;
    close(fd);
    return Read(TodayEvents()).find("Service Started") != std::string::npos;
  });
}

bool ProgramFolder::Launch(const std::vector<std::string>& extraEnv) {
  // When the port cannot be taken, the reason goes to stderr.log, where SetUp's failure message
  // reads it.
  if (!ftpPort_.Take()) {
    std::ofstream(dir_ + "stderr.log", std::ios::app) << ftpPort_.Error() << "\n";
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    int fd = open((dir_ + "stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The child's stderr is appended to stderr.log, which tests print when start or stop fails.
    if (fd >= 0) dup2(fd, 2);
    // Closes every inherited descriptor from 3 up, including the test's own sockets, so the
    // collector holds no extra ends of agent connections.
    close_range(3, ~0U, 0);
    if (descriptorLimit_ > 0) {
      const rlimit limit{static_cast<rlim_t>(descriptorLimit_),
                         static_cast<rlim_t>(descriptorLimit_)};
      // Exit code 126 separates a refused limit from a failed exec (127).
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    for (const auto& [name, value] : ClockEnv())
      setenv(name.c_str(), value.c_str(), 1);
    for (const auto& kv : extraEnv)
      putenv(strdup(kv.c_str()));
    sigset_t none;
    sigemptyset(&none);
    // A blocked mask survives exec, so it is cleared; ignored dispositions still survive, as
    // DiskFull relies on.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const std::string program = dir_ + "KelvadonService";
    execl(program.c_str(), program.c_str(), "-FOREGROUND", static_cast<char*>(nullptr));
    _exit(127);
  }
  return true;
}

int ProgramFolder::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = -1;
  // On timeout pid_ stays set, so Stop or the destructor can still end the process.
  if (!testsupport::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs))
    return -1;
  pid_ = -1;
  return status;
}

int ProgramFolder::Stop(int timeoutMs) {
  if (pid_ <= 0) return -1;
  // SIGINT asks for a clean stop; SIGKILL follows only after the timeout. The raw wait status is
  // returned.
  kill(pid_, SIGINT);
  int status = -1;
  const bool ended =
      testsupport::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return status;
}

std::vector<std::string> RecordLines(const std::string& content) {
  std::vector<std::string> lines;
  // No file yet means no records.
  if (content.empty()) return lines;
  const std::string header = std::string(collector::kRecordHeader) + "\r\n";
  if (content.compare(0, header.size(), header) != 0) {
    // A missing header becomes one marker line, so any comparison with expected records fails.
    lines.push_back("<no header>");
    return lines;
  }
  size_t pos = header.size();
  while (pos < content.size()) {
    size_t end = content.find("\r\n", pos);
    if (end == std::string::npos) {
      // A trailing line without CRLF is kept with a marker, so a half-written record shows up in
      // comparisons.
      lines.push_back("<unterminated>" + content.substr(pos));
      break;
    }
    lines.push_back(content.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<EventEntry> EventEntries(const std::string& content) {
  std::vector<EventEntry> entries;
  size_t pos = 0;
  // Each entry is a heading line ended by CRLF, then text ended by three CRLFs. Example:
  // "H\r\nT\r\n\r\n\r\n" gives head 1, end 4, text "T", next pos 10. An incomplete final entry is
  // dropped.
  while (pos < content.size()) {
    size_t head = content.find("\r\n", pos);
    size_t end = content.find("\r\n\r\n\r\n", head);
    if (head == std::string::npos || end == std::string::npos) break;
    entries.push_back({content.substr(pos, head - pos), content.substr(head + 2, end - head - 2)});
    pos = end + 6;
  }
  return entries;
}

// Counts each distinct line, so comparisons ignore order but still catch duplicates.
std::map<std::string, int> Counted(const std::vector<std::string>& lines) {
  std::map<std::string, int> m;
  for (const auto& l : lines)
    ++m[l];
  return m;
}

namespace {

// One line of /proc/net/tcp.
struct TcpEntry {
  int localPort, remotePort;
  unsigned state;  // 0x0A: listening
  long rxQueue;    // bytes received and not yet read; for a listener, connections to accept
};

constexpr unsigned kListening = 0x0A;

std::vector<TcpEntry> TcpEntries() {
  std::vector<TcpEntry> entries;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    unsigned local, localPort, remote, remotePort, state;
    unsigned long txQueue, rxQueue;
    // Addresses, ports and queues are hex. Rows that do not match are skipped. This file lists
    // IPv4 sockets only.
    if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %8lX:%8lX", &local, &localPort,
                    &remote, &remotePort, &state, &txQueue, &rxQueue) == 7)
      entries.push_back({static_cast<int>(localPort), static_cast<int>(remotePort), state,
                         static_cast<long>(rxQueue)});
  }
  return entries;
}

}  // namespace

long UnreadBytes(int serverPort, int clientPort) {
  for (const TcpEntry& e : TcpEntries())
    if (e.localPort == serverPort && e.remotePort == clientPort) return e.rxQueue;
  // -1 when no such connection is listed.
  return -1;
}

int OpenAgentConnections(int serverPort) {
  int n = 0;
  for (const TcpEntry& e : TcpEntries())
    n += e.localPort == serverPort && e.state != kListening;
  return n;
}

int QueuedConnections(int serverPort) {
  for (const TcpEntry& e : TcpEntries())
    if (e.localPort == serverPort && e.state == kListening) return static_cast<int>(e.rxQueue);
  // -1 when nothing listens on the port.
  return -1;
}

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace collectortest
