// The scmd peer for tests at platform/scm and above: an scmd process serving a state folder (its
// log in <folder>/scmd.log), started and stopped by the test, a liveness check for the processes
// it starts, and a process of another user that holds connections to it (ConnectionHog). A Scmd
// or ConnectionHog object belongs to one test thread.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace testsupport {

// True while pid runs (a zombie does not).
inline bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  const size_t paren = content.rfind(')');
  return paren == std::string::npos || paren + 2 >= content.size() || content[paren + 2] != 'Z';
}

// An scmd serving a folder. The environment given is added to the test's own.
class Scmd {
 public:
  Scmd(std::string program, std::string dir,
       std::vector<std::pair<std::string, std::string>> env = {})
      : program_(std::move(program)), dir_(std::move(dir)), env_(std::move(env)) {}
  ~Scmd() { Stop(); }
  Scmd(const Scmd&) = delete;
  Scmd& operator=(const Scmd&) = delete;

  // What each later Start runs in scmd's process before scmd itself is executed (a mount
  // namespace of its own, say); false from it ends that process, and Start fails.
  void SetChildSetUp(std::function<bool()> setUp) { childSetUp_ = std::move(setUp); }

  // Starts scmd and waits (up to 10 s) until its socket accepts connections.
  bool Start() {
    const std::string log = dir_ + "/scmd.log";
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (childSetUp_ && !childSetUp_()) _exit(126);
      setenv("KELVADON_SCM_DIR", dir_.c_str(), 1);
      for (auto& [k, v] : env_)
        setenv(k.c_str(), v.c_str(), 1);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(program_.c_str(), program_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return WaitFor([&] { return Connectable() || !Running(); }) && Running();
  }

  bool Connectable() const {
    const std::string path = dir_ + "/scmd.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = status;
      pid_ = 0;
      return false;
    }
    return true;
  }

  // SIGTERM and a wait of up to timeoutMs (then SIGKILL). Returns scmd's wait status.
  int Stop(int timeoutMs = 30000) {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    if (!WaitFor([&] { return !Running(); }, timeoutMs)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &exitStatus_, 0);
      pid_ = 0;
    }
    return exitStatus_;
  }

  pid_t pid() const { return pid_; }
  std::string Log() const { return ReadFile(dir_ + "/scmd.log"); }

 private:
  std::string program_;
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::function<bool()> childSetUp_;
  pid_t pid_ = 0;
  int exitStatus_ = -1;
};

// A process of another user that holds connections to scmd, as a hostile local user would: it
// connects count times, asks on each connection to open the manager (SC_MANAGER_CONNECT), keeps
// the connections scmd served and closes those it refused (answered 1723), then sends on each kept
// one `partial` bytes of a request that announces `announced` bytes (nothing when partial is 0),
// and holds them until the object goes. It tells how many it kept and how many of those scmd has
// closed since. For tests that run as root (UsersCanSwitch).
class ConnectionHog {
 public:
  ConnectionHog(const std::string& dir, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                int count, uint32_t announced = 0, size_t partial = 0) {
    int report[2], hold[2];
    if (pipe(report) != 0) return;
    if (pipe(hold) != 0) {
      close(report[0]);
      close(report[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(hold[1]);
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        _exit(1);
      Hold(dir, count, announced, partial, report[1], hold[0]);
      _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    report_ = report[0];
    hold_ = hold[1];
    if (pid_ < 0) return;
    int counts[2];
    if (ReadAll(report_, counts, sizeof counts)) {
      kept_ = counts[0];
      refused_ = counts[1];
      fcntl(report_, F_SETFL, O_NONBLOCK);
    }
  }
  ~ConnectionHog() {
    if (hold_ >= 0) close(hold_);  // the process ends once it sees the pipe's end
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (report_ >= 0) close(report_);
  }
  ConnectionHog(const ConnectionHog&) = delete;
  ConnectionHog& operator=(const ConnectionHog&) = delete;

  // The connections scmd served, and those it refused; -1 when the process did not get so far.
  int Kept() const { return kept_; }
  int Refused() const { return refused_; }
  // How many of the kept connections scmd has closed so far.
  int Closed() {
    char bytes[256];
    ssize_t n;
    while ((n = read(report_, bytes, sizeof bytes)) > 0)
      closed_ += static_cast<int>(n);
    return closed_;
  }

 private:
  static bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = read(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // The process's work: counts to report, then one byte there per connection scmd closes.
  static void Hold(const std::string& dir, int count, uint32_t announced, size_t partial,
                   int report, int hold) {
    const std::string path = dir + "/scmd.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // OpenManager (1) with SC_MANAGER_CONNECT (1): a length, then two 32-bit numbers.
    const char request[12] = {8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<int> kept;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
      send(fd, request, sizeof request, MSG_NOSIGNAL);
      char reply[8];
      uint32_t error = 0xFFFFFFFF;
      if (ReadAll(fd, reply, sizeof reply)) std::memcpy(&error, reply + 4, 4);
      if (error == 0) {
        char handle[4];
        if (ReadAll(fd, handle, sizeof handle)) {
          kept.push_back(fd);
          continue;
        }
      }
      ++refused;
      close(fd);
    }
    if (partial > 0) {
      std::string bytes(4 + partial, 'x');
      std::memcpy(bytes.data(), &announced, 4);
      for (int fd : kept) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);  // what the socket takes
      }
    }
    const int counts[2] = {static_cast<int>(kept.size()), refused};
    if (write(report, counts, sizeof counts) != sizeof counts) _exit(3);
    std::vector<pollfd> fds;
    fds.push_back({hold, POLLIN, 0});
    for (int fd : kept)
      fds.push_back({fd, POLLIN, 0});
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char b[4096];
        if (read(fds[i].fd, b, sizeof b) > 0) continue;  // an answer nobody asked for
        close(fds[i].fd);
        fds[i].fd = -1;
        if (write(report, "c", 1) != 1) return;
      }
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
  int hold_ = -1;
  int kept_ = -1;
  int refused_ = -1;
  int closed_ = 0;
};

}  // namespace testsupport
