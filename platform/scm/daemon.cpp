// The poll loop and the requests that need no service process.
#include "platform/scm/daemon.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/scm/secret.h"
#include "platform/scm/statedir.h"
#include "platform/win/win.h"
#include "rtl/fs.h"

namespace scm {

namespace {

// Name of the lock file in the state folder. Init holds an exclusive flock on it for the daemon's
// lifetime, so a second scmd on the same folder stops before it touches the socket.
constexpr char kLockName[] = "scmd.lock";

// Returned when a name given by a client fails ValidName or PrintableName.
constexpr uint32_t kErrorInvalidName = 123;
// A descriptor whose parts together pass the record's limit.
constexpr uint32_t kErrorAllottedSpaceExceeded = 1344;

// Accepts a name only if it is non-empty, at most kMaxNameLength bytes, and holds neither '/' nor
// '\'. For example, "a/b" and "" are both refused.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         name.find_first_of("/\\") == std::string::npos;
}

// Control bytes are 0x00–0x1F and 0x7F. PrintableName uses this test to refuse names, and Log uses
// it to mask bytes.
bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// A name a service is created or changed with: no control byte (a NUL, a line break), which
// would cut it short on its way or make a log line of its own.
bool PrintableName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), IsControlByte);
}

}  // namespace

// Milliseconds on the monotonic clock, so a change of the wall clock never moves a deadline. For
// example, tv_sec 5 and tv_nsec 250000000 give 5250; the nanoseconds are truncated, not rounded.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Formats into a fixed 2048-byte buffer, so a longer line is cut short by vsnprintf. Each control
// byte except tab then becomes '?', so a client-given name can neither break the line nor start
// one of its own. Every line is flushed at once.
void Log(const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  for (char* p = line; *p; ++p)
    if (IsControlByte(*p) && *p != '\t') *p = '?';
  fprintf(stderr, "scmd: %s\n", line);
  fflush(stderr);
}

// Dispatch table for HandleRequest, scanned in order for the op read from a request. An op that
// matches no entry gets ERROR_INVALID_FUNCTION.
const Daemon::RequestEntry Daemon::kRequests[] = {
    {Op::kOpenManager, &Daemon::OpenManager},
    {Op::kOpenService, &Daemon::OpenService},
    {Op::kCreateService, &Daemon::CreateService},
    {Op::kDeleteService, &Daemon::DeleteService},
    {Op::kCloseHandle, &Daemon::CloseHandle},
    {Op::kQueryStatus, &Daemon::QueryStatus},
    {Op::kQueryConfig, &Daemon::QueryConfig},
    {Op::kChangeConfig, &Daemon::ChangeConfig},
    {Op::kQueryDescription, &Daemon::QueryDescription},
    {Op::kChangeDescription, &Daemon::ChangeDescription},
    {Op::kQueryFailureActions, &Daemon::QueryFailureActions},
    {Op::kChangeFailureActions, &Daemon::ChangeFailureActions},
    {Op::kStartService, &Daemon::StartService},
    {Op::kControl, &Daemon::Control},
    {Op::kLock, &Daemon::Lock},
    {Op::kUnlock, &Daemon::Unlock},
    {Op::kQueryLockStatus, &Daemon::QueryLockStatus},
    {Op::kQuerySecurity, &Daemon::QuerySecurity},
    {Op::kSetSecurity, &Daemon::SetSecurity},
    {Op::kEnumServices, &Daemon::EnumServices},
};

// The stored password is wiped before the record's memory is released.
Daemon::Service::~Service() {
  Wipe(record.password);
}

// store_ is built from options_.dir, which works only because members are initialised in
// declaration order and options_ comes first.
Daemon::Daemon(DaemonOptions options) : options_(std::move(options)), store_(options_.dir) {}

Daemon::~Daemon() {
  for (auto& [id, c] : clients_)
    close(c->fd);
  for (auto& [pid, p] : processes_)
    if (p->channel >= 0) close(p->channel);
  if (listenFd_ >= 0) close(listenFd_);
  if (signalFd_ >= 0) close(signalFd_);
  if (lockFd_ >= 0) close(lockFd_);
  if (spareFd_ >= 0) close(spareFd_);
}

// Order matters: the state folder is checked, the lock is taken, the records are loaded, then the
// socket is bound, and the signal descriptor is made last. Any failure logs one line and returns
// false, leaving the descriptors opened so far to the destructor.
bool Daemon::Init() {
  if (std::string why = CheckStateFolder(options_.dir, geteuid()); !why.empty()) {
    Log("refusing the state folder %s: %s", options_.dir.c_str(), why.c_str());
    return false;
  }
  const std::string lockPath = options_.dir + "/" + kLockName;
  // O_NOFOLLOW refuses a symbolic link at the lock path. The file is created owner-only when it is
  // missing.
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    Log("cannot open %s: %s", lockPath.c_str(), rtl::fs::ErrorText(errno).c_str());
    return false;
  }
  // LOCK_NB makes a lock held by another process fail at once instead of blocking startup.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    Log("another scmd serves %s", options_.dir.c_str());
    return false;
  }

  // LoadAll reports the records it could not read in bad. They are skipped and only logged, so one
  // damaged record does not stop the daemon.
  std::vector<std::string> bad;
  for (auto& record : store_.LoadAll(&bad)) {
    auto s = std::make_unique<Service>();
    s->record = std::move(record);
    Wipe(record.password);  // a short password stays in a moved-from text's own buffer
    // Only the service type is copied into the live status; the other status fields keep their
    // defaults until the service runs.
    s->status.serviceType = s->record.config.serviceType;
    const std::string key = NameKey(s->record.config.name);
    // Keyed by NameKey of the name. If two records give the same key, the later one replaces the
    // earlier.
    services_[key] = std::move(s);
  }
  for (const auto& path : bad)
    Log("skipped the unreadable service record %s", path.c_str());
  UpgradeDescriptors();

  socketPath_ = options_.dir + "/" + kSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL, so a path exactly as long as the array
  // is refused too.
  if (socketPath_.size() >= sizeof addr.sun_path) {
    Log("the socket path %s is too long", socketPath_.c_str());
    return false;
  }
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  unlink(socketPath_.c_str());  // left by an scmd that ended without cleaning up (we hold the lock)
  // Non-blocking, so an accept on a connection that has already gone away returns instead of
  // stalling the poll loop.
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Everyone may connect (the access checks are scmd's): the socket file is made 0666 by the mask
  // in force at the bind. A chmod of its path afterwards would follow whatever then stands there.
  const mode_t mask = umask(0111);
  const bool bound =
      listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // errno from socket or bind is saved across the umask restore, so the log line below reports the
  // failing call's error.
  const int bindError = errno;
  umask(mask);
  errno = bindError;
  // listen runs only when the bind succeeded, because the || stops at a failed bind.
  if (!bound || listen(listenFd_, kListenBacklog) != 0) {
    Log("cannot listen on %s: %s", socketPath_.c_str(), rtl::fs::ErrorText(errno).c_str());
    return false;
  }
  spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);

  // These four signals are read as records from signalFd_ in Run, not through handlers.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
    sigaddset(&set, sig);
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) {
    Log("signalfd: %s", rtl::fs::ErrorText(errno).c_str());
    return false;
  }
  // Counts at least kOwnDescriptors as the daemon's own descriptors, or more when more are already
  // open.
  ownDescriptors_ = std::max<int64_t>(kOwnDescriptors, rtl::fs::OpenDescriptorCount());
  Log("serving %s with %zu service(s)", options_.dir.c_str(), services_.size());
  return true;
}

// Auto-start services are started first. Each round then rebuilds the poll set from the current
// state, handles ready descriptors, signals, timers and dependents, and retries stalled clients.
// The loop ends on a poll error or once a shutdown is done; what is still running is then killed
// and reaped.
int Daemon::Run() {
  // Dependencies start first: one already started as a dependency is not started again.
  for (auto& [key, s] : services_) {
    // A service already started as another's dependency is no longer stopped, so it is skipped
    // here.
    if (s->record.config.startType != kAutoStart || s->status.currentState != kServiceStopped)
      continue;
    // Client id 0 means no client waits for this start's answer.
    if (uint32_t err = Start(*s, {}, 0))
      Log("%s: automatic start failed with %u", s->record.config.name.c_str(), err);
  }

  // slots[i] tells what fds[i] is and which client, process or output it belongs to, so the two
  // vectors always grow together.
  enum Kind { kListen, kSignal, kClient, kChannel, kOutput };
  struct Slot {
    Kind kind;
    uint64_t id;
  };
  std::vector<pollfd> fds;
  std::vector<Slot> slots;
  std::vector<uint64_t> resume;
  for (;;) {
    if (shuttingDown_) {
      // Shutdown ends when every process has been killed, or when the deadline set by
      // BeginShutdown passes, whichever comes first.
      bool alive = false;
      for (auto& [pid, p] : processes_)
        alive = alive || !p->killed;
      if (!alive || NowMs() >= shutdownDeadline_) break;
    }

    fds.clear();
    slots.clear();
    // A listen pause ends once its time is reached, and a zero value means no pause.
    if (listenPausedUntil_ && NowMs() >= listenPausedUntil_) listenPausedUntil_ = 0;
    // The listening socket is not polled while paused or after BeginShutdown closed it.
    if (listenFd_ >= 0 && !listenPausedUntil_) {
      fds.push_back({listenFd_, POLLIN, 0});
      slots.push_back({kListen, 0});
    }
    fds.push_back({signalFd_, POLLIN, 0});
    slots.push_back({kSignal, 0});
    // A client is read only when nothing of it is pending: no answer of a service awaited, no
    // reply on its way out, no request waiting for room in the quota.
    for (auto& [id, c] : clients_) {
      short ev = 0;
      if (!c->out.empty()) {
        ev = POLLOUT;
      } else if (!c->waiting && !c->stalled) {
        ev = POLLIN;
      }
      // A client with no events is still polled, because poll reports POLLHUP and POLLERR even
      // when they are not asked for.
      fds.push_back({c->fd, ev, 0});
      slots.push_back({kClient, id});
    }
    for (auto& [pid, p] : processes_) {
      if (p->channel < 0) continue;
      short ev = POLLIN;
      // A channel is always read, and it is polled for writing only while bytes wait in its out
      // queue.
      if (!p->out.empty()) ev |= POLLOUT;
      fds.push_back({p->channel, ev, 0});
      slots.push_back({kChannel, static_cast<uint64_t>(pid)});
    }
    for (auto& [id, o] : outputs_) {
      fds.push_back({o->fd(), POLLIN, 0});
      slots.push_back({kOutput, id});
    }
    int timeout = -1;
    // Waits until the earliest deadline, clamped to between 0 and 60000 ms. Due in 250 ms gives
    // 250, a past deadline gives 0, and two minutes away gives 60000, after which the next round
    // recomputes. With no deadline the wait is infinite (-1).
    if (int64_t due = NextDeadline(); due > 0)
      timeout = static_cast<int>(std::clamp<int64_t>(due - NowMs(), 0, 60000));
    int n = poll(fds.data(), fds.size(), timeout);
    // poll fails with EINVAL when it watches more descriptors than the descriptor limit allows. If
    // FitDescriptorLimit raised the limit or dropped clients, the round is rebuilt and polled
    // again.
    if (n < 0 && errno == EINVAL && FitDescriptorLimit(fds.size())) continue;
    if (n < 0 && errno != EINTR) {
      Log("poll: %s", rtl::fs::ErrorText(errno).c_str());
      break;
    }

    // Signals are taken after the descriptors: a status a process wrote on its channel before it
    // ended is read before its end is reaped (OnProcessEnd drains the channel once more).
    bool signalled = false;
    // The n > 0 test skips the scan after EINTR, when revents holds nothing valid.
    for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const Slot slot = slots[i];
      switch (slot.kind) {
        case kChannel: {
          // Processes and clients are looked up by id again because a handler earlier in the same
          // round may have removed them.
          auto it = processes_.find(static_cast<pid_t>(slot.id));
          if (it == processes_.end() || it->second->channel < 0) break;
          // Flushing may close the channel, so it is checked again before reading.
          if (fds[i].revents & POLLOUT) FlushChannel(*it->second);
          if (it->second->channel >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadChannel(*it->second);
          break;
        }
        case kClient: {
          auto it = clients_.find(slot.id);
          if (it == clients_.end()) break;
          Client& c = *it->second;
          // A hangup or error with no data left drops the client at once. With POLLIN also set,
          // the pending data is read first.
          if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            if (!(fds[i].revents & POLLIN)) {
              DropClient(slot.id);
              break;
            }
          }
          if (fds[i].revents & POLLOUT) FlushClient(c);
          // FlushClient may drop the client, so it is looked up again before reading.
          if (clients_.count(slot.id) && (fds[i].revents & POLLIN)) ReadClient(c);
          break;
        }
        case kOutput:
          ReadOutput(slot.id);
          break;
        case kListen:
          Accept();
          break;
        case kSignal:
          signalled = true;
          break;
      }
    }
    if (signalled) {
      signalfd_siginfo info;
      // Drains every queued signal record; the descriptor is non-blocking, so the read fails once
      // the queue is empty.
      while (read(signalFd_, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
          // A second SIGTERM or SIGINT during shutdown does not restart the deadline.
          if (!shuttingDown_) BeginShutdown();
        } else if (info.ssi_signo == SIGHUP) {
          Log("SIGHUP ignored");
        }
      }
      // Reaping runs after any signal, since several SIGCHLDs may arrive as one record.
      ReapChildren();
    }
    RunTimers();
    ExpireClients();
    // Whatever the round changed (a status reported, a process ended, a start failed or timed
    // out) may let waiting services start, or end their wait.
    AdvanceDependents();

    // Requests that waited for room in the quota may fit now that others are done.
    resume.clear();
    // Ids are gathered first because ReadClient may drop a client and change clients_ while it is
    // being walked.
    for (auto& [id, c] : clients_)
      if (c->stalled) resume.push_back(id);
    for (uint64_t id : resume) {
      auto it = clients_.find(id);
      if (it != clients_.end()) ReadClient(*it->second);
    }
  }

  // What is still running after the wait is killed; only service processes are.
  for (auto& [pid, p] : processes_) {
    if (!p->killed)
      Log("%s: process %d did not stop in time, killed", p->service->record.config.name.c_str(),
          static_cast<int>(pid));
    kill(pid, SIGKILL);
  }
  // Blocking waits, retried on EINTR, so no child is left unreaped when scmd exits.
  for (auto& [pid, p] : processes_) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // What the services wrote before they ended is logged before scmd's last line.
  for (auto& [id, o] : outputs_)
    o->Read();
  // Clearing the outputs here releases them before the last log line.
  outputs_.clear();
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  Log("stopped");
  return 0;
}

// Returns true when poll is worth retrying. For example, with a soft limit of 1024, 1100 watched
// and a hard limit of 4096, the limit is raised to 4096. With a hard limit of 1050 instead, the 50
// newest clients are dropped, but only if there are at least 50 clients.
bool Daemon::FitDescriptorLimit(size_t watched) {
  const int64_t soft = rtl::fs::DescriptorLimit();
  // Watched fits the soft limit, so EINVAL had another cause. Returning false makes Run log it and
  // stop.
  if (int64_t(watched) <= soft) return false;  // not what poll refused
  const int64_t limit = rtl::fs::RaiseDescriptorLimit();
  if (limit > soft)
    Log("the descriptor limit (%lld) fell below the %zu descriptors scmd watches: raised to the "
        "hard limit, %lld",
        static_cast<long long>(soft), watched, static_cast<long long>(limit));
  if (int64_t(watched) <= limit) return true;
  // The hard limit too: the newest connections go, as many as it takes.
  size_t excess = watched - static_cast<size_t>(limit);
  // Dropping every client would still not fit, so the daemon gives up instead of cutting
  // connections for nothing.
  if (excess > clients_.size()) return false;
  Log("the descriptor limit (%lld) is below the %zu descriptors scmd watches: the newest %zu "
      "connections are closed",
      static_cast<long long>(limit), watched, excess);
  for (; excess > 0; --excess)
    DropClient(clients_.rbegin()->first);
  return true;
}

// Closes and unlinks the listening socket so no one new connects. It fails starts still awaiting
// an answer with kErrorShutdownInProgress, cancels pending failure actions, and sends the shutdown
// control to running services that accept it.
void Daemon::BeginShutdown() {
  shuttingDown_ = true;
  // For example, a shutdownTimeoutSec of 20 sets the deadline to now plus 20000 ms, counted on the
  // monotonic clock.
  shutdownDeadline_ = NowMs() + int64_t(options_.shutdownTimeoutSec) * 1000;
  Log("shutting down");
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlink(socketPath_.c_str());
    socketPath_.clear();
  }
  // Keys are gathered first and looked up again, so a change to services_ made by FailAwaiting
  // cannot invalidate the walk.
  std::vector<std::string> waiting;
  for (auto& [key, s] : services_)
    if (s->awaiting) waiting.push_back(key);
  for (const auto& key : waiting) {
    auto it = services_.find(key);
    if (it != services_.end()) FailAwaiting(*it->second, kErrorShutdownInProgress);
  }
  // A service that is stopping hears it too: its stop may give it more time than the kill leaves.
  for (auto& [key, s] : services_) {
    // No failure action runs once shutdown has begun.
    s->actionAt = 0;
    const uint32_t state = s->status.currentState;
    // Only a service with a live process that accepts the shutdown control is told; the others are
    // left to the kill.
    if (!s->process || !(s->status.controlsAccepted & kAcceptShutdown)) continue;
    if (state == kServiceRunning || state == kServicePaused || state == kServicePausePending ||
        state == kServiceContinuePending || state == kServiceStopPending) {
      s->process->shutdownSent = true;
      // Client id 0: no client waits for this control's answer.
      QueueControl(*s, PendingControl{0, kControlShutdown});
    }
  }
}

// Returns the earliest positive deadline, or 0 when there is none, because take ignores zeros. For
// example, a startDeadline of 5000, an actionAt of 0 and a listenPausedUntil_ of 4000 give 4000.
int64_t Daemon::NextDeadline() const {
  int64_t due = 0;
  auto take = [&](int64_t t) {
    if (t > 0 && (due == 0 || t < due)) due = t;
  };
  for (auto& [key, s] : services_) {
    take(s->startDeadline);
    take(s->actionAt);
  }
  for (auto& [pid, p] : processes_)
    if (p->inFlight) take(p->controlDeadline);
  if (shuttingDown_) take(shutdownDeadline_);
  for (auto& [id, c] : clients_)
    take(ClientDeadline(*c));
  take(listenPausedUntil_);
  return due;
}

// Start timeouts run first, then control timeouts, then failure actions. Service keys are taken
// from a snapshot and looked up again, since each handler may change the maps.
void Daemon::RunTimers() {
  const int64_t now = NowMs();
  std::vector<std::string> keys;
  for (auto& [key, s] : services_)
    keys.push_back(key);
  for (const auto& key : keys) {
    auto it = services_.find(key);
    if (it == services_.end()) continue;
    Service& s = *it->second;
    if (s.startDeadline && now >= s.startDeadline) StartTimedOut(s);
  }
  std::vector<pid_t> pids;
  for (auto& [pid, p] : processes_)
    if (p->inFlight && now >= p->controlDeadline) pids.push_back(pid);
  for (pid_t pid : pids) {
    auto it = processes_.find(pid);
    if (it != processes_.end()) ControlTimedOut(*it->second);
  }
  for (const auto& key : keys) {
    auto it = services_.find(key);
    if (it == services_.end()) continue;
    Service& s = *it->second;
    if (s.actionAt && now >= s.actionAt) RunFailureAction(s);
  }
}

void Daemon::ReadOutput(uint64_t id) {
  auto it = outputs_.find(id);
  // Read returning false means the output has ended, so its entry is removed.
  if (it != outputs_.end() && !it->second->Read()) outputs_.erase(it);
}

void Daemon::ReapChildren() {
  int status;
  pid_t pid;
  // WNOHANG loops until no ended child remains, so one signal record reaps every child that ended.
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
    OnProcessEnd(pid, status);
}

// The first word is the op, and the matched handler reads the rest from the same Reader. A payload
// too short to hold an op gets kErrorInvalidData.
void Daemon::HandleRequest(Client& c, const std::string& payload) {
  Reader r(payload);
  uint32_t op;
  if (!r.U32(op)) return ReplyError(c, kErrorInvalidData);
  for (const auto& entry : kRequests) {
    if (static_cast<uint32_t>(entry.op) == op) return (this->*entry.handler)(c, r);
  }
  ReplyError(c, ERROR_INVALID_FUNCTION);
}

// Reads a handle number and accepts it only if it is one of this client's manager handles granting
// every bit of right. On failure it has already replied, so callers just return on nullptr. The
// pointer stays valid only until c.handles changes.
Daemon::Handle* Daemon::ManagerHandle(Client& c, Reader& r, uint32_t right) {
  uint32_t h;
  if (!r.U32(h)) {
    ReplyError(c, kErrorInvalidData);
    return nullptr;
  }
  auto it = c.handles.find(h);
  if (it == c.handles.end() || !it->second.manager) {
    ReplyError(c, ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit is required: access 0x3 passes a right of 0x2, while a right of 0x6 is denied.
  if ((it->second.access & right) != right) {
    ReplyError(c, kErrorAccessDenied);
    return nullptr;
  }
  return &it->second;
}

// The same checks as ManagerHandle, but for handles bound to a service.
Daemon::Handle* Daemon::ServiceHandle(Client& c, Reader& r, uint32_t right) {
  uint32_t h;
  if (!r.U32(h)) {
    ReplyError(c, kErrorInvalidData);
    return nullptr;
  }
  auto it = c.handles.find(h);
  if (it == c.handles.end() || it->second.manager) {
    ReplyError(c, ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((it->second.access & right) != right) {
    ReplyError(c, kErrorAccessDenied);
    return nullptr;
  }
  return &it->second;
}

void Daemon::OpenManager(Client& c, Reader& r) {
  uint32_t access, granted = 0;
  // Trailing bytes after the requested access make the request invalid, as in every handler that
  // checks AtEnd.
  if (!r.U32(access) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  if (uint32_t err = CheckManagerAccess(c.peer, access, granted)) return ReplyError(c, err);
  // Caps the handles open on one connection at kMaxHandlesPerConnection.
  if (c.handles.size() >= kMaxHandlesPerConnection) return ReplyError(c, ERROR_NOT_ENOUGH_MEMORY);
  // Handle numbers come from a per-connection counter, so a closed number is not handed out again
  // until the counter wraps.
  const uint32_t h = c.nextHandle++;
  c.handles[h] = Handle{true, granted, nullptr};
  Writer w;
  Reply(c, w.U32(0).U32(h));
}

void Daemon::OpenService(Client& c, Reader& r) {
  Handle* manager = ManagerHandle(c, r, kManagerConnect);
  if (!manager) return;
  std::string name;
  uint32_t access, granted = 0;
  if (!r.Str(name, kMaxFrame) || !r.U32(access) || !r.AtEnd())
    return ReplyError(c, kErrorInvalidData);
  // The name is validated before the lookup, so a malformed name gets kErrorInvalidName rather
  // than "does not exist".
  if (!ValidName(name)) return ReplyError(c, kErrorInvalidName);
  Service* s = Find(name);
  if (!s) return ReplyError(c, ERROR_SERVICE_DOES_NOT_EXIST);
  if (uint32_t err = CheckServiceAccess(c.peer, SecurityOf(*s), access, granted))
    return ReplyError(c, err);
  if (c.handles.size() >= kMaxHandlesPerConnection) return ReplyError(c, ERROR_NOT_ENOUGH_MEMORY);
  const uint32_t h = c.nextHandle++;
  c.handles[h] = Handle{false, granted, s};
  // The service's handle count is raised; CloseHandle lowers it and lets MaybeRemove decide
  // whether the service goes.
  ++s->handles;
  Writer w;
  Reply(c, w.U32(0).U32(h));
}

void Daemon::CreateService(Client& c, Reader& r) {
  Handle* manager = ManagerHandle(c, r, kManagerCreateService);
  if (!manager) return;
  uint32_t access, granted = 0;
  ServiceConfig config;
  std::string password;
  // The password is wiped on every return path. On success it has been swapped into the record, so
  // what is wiped here is the record's empty one.
  const WipeAtExit wipe(password);
  if (!r.U32(access) || !r.Config(config) || !r.Str(password, kMaxPasswordLength) || !r.AtEnd())
    return ReplyError(c, kErrorInvalidData);
  // The name must pass both checks; each dependency name is only checked for control bytes.
  if (!ValidName(config.name) || !PrintableName(config.name) ||
      !std::all_of(config.dependencies.begin(), config.dependencies.end(), PrintableName))
    return ReplyError(c, kErrorInvalidName);
  if (Service* existing = Find(config.name))
    return ReplyError(c, existing->marked ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  if (config.displayName.empty()) config.displayName = config.name;
  if (config.serviceStartName.empty()) config.serviceStartName = "LocalSystem";
  // Any tag the client sent is discarded.
  config.tagId = 0;
  // nullptr tells CheckConfig there is no existing service to compare against.
  if (uint32_t err = CheckConfig(config, nullptr)) return ReplyError(c, err);
  if (uint32_t err = CheckCycle(config)) return ReplyError(c, err);
  // The access asked for is checked against the default descriptor the new service will get,
  // before anything is saved.
  const Descriptor security = DefaultServiceDescriptor();
  if (uint32_t err = CheckServiceAccess(c.peer, security, access, granted))
    return ReplyError(c, err);
  if (c.handles.size() >= kMaxHandlesPerConnection) return ReplyError(c, ERROR_NOT_ENOUGH_MEMORY);

  auto s = std::make_unique<Service>();
  s->record.config = config;
  s->record.password.swap(password);
  s->record.security = EncodeDescriptor(security);
  s->status.serviceType = config.serviceType;
  // The record is saved before it enters services_, so a failed save leaves nothing in memory.
  if (!store_.Save(s->record)) return ReplyError(c, Win32ErrorFromErrno(errno));
  Service* raw = s.get();
  // The map owns the service; raw stays valid while the entry remains.
  services_[NameKey(config.name)] = std::move(s);
  Log("%s: created", config.name.c_str());
  const uint32_t h = c.nextHandle++;
  c.handles[h] = Handle{false, granted, raw};
  ++raw->handles;
  Writer w;
  Reply(c, w.U32(0).U32(h));
}

// Removes the stored record and marks the service, which stays in memory and refuses changes until
// MaybeRemove drops it. Any pending failure action is cancelled.
void Daemon::DeleteService(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kDelete);
  if (!h) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Service& s = *h->service;
  if (s.marked) return ReplyError(c, ERROR_SERVICE_MARKED_FOR_DELETE);
  // The mark is set only once the store removal has succeeded.
  if (!store_.Remove(s.record.config.name)) return ReplyError(c, Win32ErrorFromErrno(errno));
  s.marked = true;
  s.actionAt = 0;
  Log("%s: marked for deletion", s.record.config.name.c_str());
  ReplyError(c, 0);
}

void Daemon::CloseHandle(Client& c, Reader& r) {
  uint32_t h;
  if (!r.U32(h) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  auto it = c.handles.find(h);
  if (it == c.handles.end()) return ReplyError(c, ERROR_INVALID_HANDLE);
  // The service pointer is taken before the erase, and the reply goes out before MaybeRemove may
  // delete the service.
  Service* s = it->second.service;
  c.handles.erase(it);
  ReplyError(c, 0);
  if (s) {
    --s->handles;
    MaybeRemove(*s);
  }
}

void Daemon::QueryStatus(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceQueryStatus);
  if (!h) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Writer w;
  Reply(c, w.U32(0).Status(h->service->status));
}

void Daemon::QueryConfig(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceQueryConfig);
  if (!h) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Writer w;
  Reply(c, w.U32(0).Config(h->service->record.config));
}

// Builds a changed copy of the config and applies it only after every check passes and the record
// persists; on failure the old config and password come back.
void Daemon::ChangeConfig(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceChangeConfig);
  if (!h) return;
  ConfigChange change;
  const WipeAtExit wipeGiven(change.password);
  if (!r.Change(change) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  if (change.dependencies &&
      !std::all_of(change.dependencies->begin(), change.dependencies->end(), PrintableName))
    return ReplyError(c, kErrorInvalidName);
  Service& s = *h->service;
  if (s.marked) return ReplyError(c, ERROR_SERVICE_MARKED_FOR_DELETE);
  ServiceConfig config = s.record.config;
  // Numeric fields use kNoChange to mean "keep", and text fields use an absent optional.
  if (change.serviceType != kNoChange) config.serviceType = change.serviceType;
  if (change.startType != kNoChange) config.startType = change.startType;
  if (change.errorControl != kNoChange) config.errorControl = change.errorControl;
  if (change.binaryPathName) config.binaryPathName = *change.binaryPathName;
  if (change.loadOrderGroup) config.loadOrderGroup = *change.loadOrderGroup;
  if (change.dependencies) config.dependencies = *change.dependencies;
  // An empty account name means LocalSystem, the same default CreateService uses.
  if (change.serviceStartName)
    config.serviceStartName =
        change.serviceStartName->empty() ? "LocalSystem" : *change.serviceStartName;
  // An empty display name keeps the current one instead of clearing it.
  if (change.displayName && !change.displayName->empty()) config.displayName = *change.displayName;
  if (uint32_t err = CheckConfig(config, &s)) return ReplyError(c, err);
  // Only a new list is checked: a cycle stored by an older scmd does not stop other changes.
  if (change.dependencies)
    if (uint32_t err = CheckCycle(config)) return ReplyError(c, err);
  if (uint32_t err =
          CheckAccountSwitch(c.peer, s.record.config.serviceStartName, config.serviceStartName))
    return ReplyError(c, err);
  if (change.password)
    if (uint32_t err = CheckPasswordChange(c.peer, config.serviceStartName))
      return ReplyError(c, err);
  // A password goes with the account given, or alone with the current one; another account
  // given without one has none. Whether it logs on is seen at the next start. The one that
  // goes is wiped, and so is the one given on its way in.
  const bool newPassword =
      change.password || !SameAccount(s.record.config.serviceStartName, config.serviceStartName);
  std::string password;
  const WipeAtExit wipeOld(password);
  if (change.password) password.swap(*change.password);
  // After the swap, password holds the old value, which is wiped at exit unless it is restored
  // below.
  if (newPassword) s.record.password.swap(password);
  const ServiceConfig old = s.record.config;
  s.record.config = config;
  // Persist failure undoes both the config and the password swap before replying with the mapped
  // errno.
  if (!Persist(s)) {
    s.record.config = old;
    if (newPassword) s.record.password.swap(password);
    return ReplyError(c, Win32ErrorFromErrno(errno));
  }
  // A running service keeps the type it started with; the new type shows once it is stopped.
  if (s.status.currentState == kServiceStopped) s.status.serviceType = config.serviceType;
  ReplyError(c, 0);
}

void Daemon::QueryDescription(Client& c, Reader& r) {
  // Reading the description needs the same right as reading the config.
  Handle* h = ServiceHandle(c, r, kServiceQueryConfig);
  if (!h) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  const auto& d = h->service->record.description;
  Writer w;
  Reply(c, w.U32(0).OptStr(d));
}

void Daemon::ChangeDescription(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceChangeConfig);
  if (!h) return;
  std::optional<std::string> text;
  if (!r.OptStr(text, kMaxTextLength) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Service& s = *h->service;
  if (s.marked) return ReplyError(c, ERROR_SERVICE_MARKED_FOR_DELETE);
  // An absent text succeeds without a change, while an empty text removes the description.
  if (!text) return ReplyError(c, 0);
  const auto old = s.record.description;
  if (text->empty()) {
    s.record.description.reset();
  } else {
    s.record.description = *text;
  }
  if (!Persist(s)) {
    s.record.description = old;
    return ReplyError(c, Win32ErrorFromErrno(errno));
  }
  ReplyError(c, 0);
}

void Daemon::QueryFailureActions(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceQueryConfig);
  if (!h) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Writer w;
  Reply(c, w.U32(0).Failure(h->service->record.failure));
}

void Daemon::ChangeFailureActions(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceChangeConfig);
  if (!h) return;
  FailureActionsChange change;
  if (!r.FailureChange(change) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Service& s = *h->service;
  if (s.marked) return ReplyError(c, ERROR_SERVICE_MARKED_FOR_DELETE);
  if (change.actions) {
    for (const Action& a : *change.actions) {
      // Action types above kActionRunCommand are refused. A restart action also needs the start
      // right, since it would start the service.
      if (a.type > kActionRunCommand) return ReplyError(c, ERROR_INVALID_PARAMETER);
      if (a.type == kActionRestart && !(h->access & kServiceStart))
        return ReplyError(c, kErrorAccessDenied);
    }
  }
  const FailureActions old = s.record.failure;
  if (change.rebootMessage) s.record.failure.rebootMessage = *change.rebootMessage;
  if (change.command) s.record.failure.command = *change.command;
  if (change.actions) {
    s.record.failure.actions = *change.actions;
    // The reset period is taken only together with a new action list.
    s.record.failure.resetPeriod = change.resetPeriod;
  }
  if (!Persist(s)) {
    s.record.failure = old;
    return ReplyError(c, Win32ErrorFromErrno(errno));
  }
  ReplyError(c, 0);
}

void Daemon::StartService(Client& c, Reader& r) {
  Handle* h = ServiceHandle(c, r, kServiceStart);
  if (!h) return;
  std::vector<std::string> args;
  if (!r.Strs(args, kMaxArguments, kMaxPathLength) || !r.AtEnd())
    return ReplyError(c, kErrorInvalidData);
  // The client id is passed so the answer can be routed back once the start is settled.
  if (uint32_t err = Start(*h->service, std::move(args), c.id)) return ReplyError(c, err);
  c.waiting = true;  // answered when the dispatcher has the start, or it fails
}

void Daemon::Control(Client& c, Reader& r) {
  uint32_t h, code;
  // Every reply to Control carries a status; errors found before the service is known carry an
  // empty one.
  auto reply = [&](uint32_t err, const ServiceStatus& status) {
    Writer w;
    Reply(c, w.U32(err).Status(status));
  };
  if (!r.U32(h) || !r.U32(code) || !r.AtEnd()) return reply(kErrorInvalidData, ServiceStatus{});
  auto it = c.handles.find(h);
  if (it == c.handles.end() || it->second.manager)
    return reply(ERROR_INVALID_HANDLE, ServiceStatus{});
  Service& s = *it->second.service;
  uint32_t right;
  switch (code) {
    case kControlStop:
      right = kServiceStop;
      break;
    case kControlPause:
    case kControlContinue:
      right = kServicePauseContinue;
      break;
    case kControlInterrogate:
      right = kServiceInterrogate;
      break;
    case kControlShutdown:  // only the manager sends it
      return reply(ERROR_INVALID_SERVICE_CONTROL, s.status);
    default:
      // Only codes 128–255 are accepted as user-defined controls.
      if (code < 128 || code > 255) return reply(ERROR_INVALID_PARAMETER, s.status);
      right = kServiceUserDefinedControl;
  }
  // Each right here is a single bit, so any overlap grants it.
  if (!(it->second.access & right)) return reply(kErrorAccessDenied, s.status);
  const uint32_t state = s.status.currentState;
  if (state == kServiceStopped) return reply(ERROR_SERVICE_NOT_ACTIVE, s.status);
  // A stop is refused while services depending on this one are active.
  if (code == kControlStop && HasActiveDependents(s))
    return reply(ERROR_DEPENDENT_SERVICES_RUNNING, s.status);
  // Without a process the service still waits for its dependencies.
  if (state == kServiceStartPending || state == kServiceStopPending || !s.process)
    return reply(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, s.status);
  const uint32_t accepted = s.status.controlsAccepted;
  if ((code == kControlStop && !(accepted & kAcceptStop)) ||
      ((code == kControlPause || code == kControlContinue) && !(accepted & kAcceptPauseContinue)))
    return reply(ERROR_INVALID_SERVICE_CONTROL, s.status);
  // The client is not read again until the service answers the queued control.
  c.waiting = true;
  QueueControl(s, PendingControl{c.id, code});
}

void Daemon::Lock(Client& c, Reader& r) {
  if (!ManagerHandle(c, r, kManagerLock)) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  // Only one lock exists at a time, held by a client id; 0 means free.
  if (lockOwner_) return ReplyError(c, ERROR_SERVICE_DATABASE_LOCKED);
  // Lock numbers come from nextLock_; Unlock must present the same number from the same client.
  c.lock = nextLock_++;
  lockOwner_ = c.id;
  lockUid_ = c.peer.uid;
  lockSince_ = NowMs();
  Writer w;
  Reply(c, w.U32(0).U32(c.lock));
}

void Daemon::Unlock(Client& c, Reader& r) {
  uint32_t lock;
  if (!r.U32(lock) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  // 0 is never a valid lock, so an unlocked client cannot match by sending 0.
  if (lock == 0 || lockOwner_ != c.id || c.lock != lock)
    return ReplyError(c, ERROR_INVALID_SERVICE_LOCK);
  lockOwner_ = 0;
  c.lock = 0;
  ReplyError(c, 0);
}

void Daemon::QueryLockStatus(Client& c, Reader& r) {
  if (!ManagerHandle(c, r, kManagerQueryLockStatus)) return;
  if (!r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  Writer w;
  w.U32(0).Bool(lockOwner_ != 0);
  if (lockOwner_) {
    // Whole seconds held, truncated: 4500 ms reports 4.
    w.Str(UserName(lockUid_)).U32(static_cast<uint32_t>((NowMs() - lockSince_) / 1000));
  } else {
    w.Str("").U32(0);
  }
  Reply(c, w);
}

void Daemon::EnumServices(Client& c, Reader& r) {
  if (!ManagerHandle(c, r, kManagerEnumerateService)) return;
  uint32_t type, state;
  if (!r.U32(type) || !r.U32(state) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  std::vector<const Service*> found;
  for (const auto& [key, s] : services_) {
    const bool active = s->status.currentState != kServiceStopped;
    // type is a bitmask matched against the service type. In state, bit 1 selects active services
    // and bit 2 stopped ones, so 3 lists both.
    if ((s->record.config.serviceType & type) && (state & (active ? 1u : 2u)))
      found.push_back(s.get());
  }
  Writer w;
  w.U32(0).U32(static_cast<uint32_t>(found.size()));
  for (const Service* s : found) {
    const ServiceConfig& config = s->record.config;
    // An empty display name falls back to the service name.
    w.Str(config.name).Str(config.displayName.empty() ? config.name : config.displayName);
    w.Status(s->status);
  }
  Reply(c, w);
}

void Daemon::QuerySecurity(Client& c, Reader& r) {
  uint32_t h, info;
  if (!r.U32(h) || !r.U32(info) || !r.AtEnd()) return ReplyError(c, kErrorInvalidData);
  auto it = c.handles.find(h);
  if (it == c.handles.end() || it->second.manager) return ReplyError(c, ERROR_INVALID_HANDLE);
  uint32_t need = 0;
  // Owner, group and DACL need read control, and the SACL needs access system security. Only the
  // parts asked for are encoded.
  if (info & (kOwnerInfo | kGroupInfo | kDaclInfo)) need |= kReadControl;
  if (info & kSaclInfo) need |= kAccessSystemSecurity;
  if ((it->second.access & need) != need) return ReplyError(c, kErrorAccessDenied);
  Writer w;
  Reply(c, w.U32(0).Str(EncodeDescriptor(PartsOf(SecurityOf(*it->second.service), info))));
}

void Daemon::SetSecurity(Client& c, Reader& r) {
  uint32_t h, info;
  std::string bytes;
  if (!r.U32(h) || !r.U32(info) || !r.Str(bytes, kMaxSecurityBytes) || !r.AtEnd())
    return ReplyError(c, kErrorInvalidData);
  auto it = c.handles.find(h);
  if (it == c.handles.end() || it->second.manager) return ReplyError(c, ERROR_INVALID_HANDLE);
  // info must name at least one part, and no bit outside kAllInfo.
  if (info == 0 || (info & ~kAllInfo)) return ReplyError(c, ERROR_INVALID_PARAMETER);
  uint32_t need = 0;
  if (info & (kOwnerInfo | kGroupInfo)) need |= kWriteOwner;
  if (info & kDaclInfo) need |= kWriteDac;
  if (info & kSaclInfo) need |= kAccessSystemSecurity;
  if ((it->second.access & need) != need) return ReplyError(c, kErrorAccessDenied);
  Descriptor given;
  if (uint32_t err = ParseDescriptor(bytes, given)) return ReplyError(c, err);
  if (info & kOwnerInfo) {
    // Setting the owner requires the descriptor to carry one, and CheckNewOwner must allow this
    // peer to assign it.
    if (!given.owner) return ReplyError(c, kErrorInvalidOwner);
    if (uint32_t err = CheckNewOwner(c.peer, *given.owner)) return ReplyError(c, err);
  }
  if ((info & kGroupInfo) && !given.group) return ReplyError(c, kErrorInvalidSecurityDescr);
  Service& s = *it->second.service;
  const Descriptor next = ReplaceParts(SecurityOf(s), MapServiceDescriptor(given), info);
  // The given bytes were already bounded, but merging them into the current descriptor can still
  // exceed kMaxSecurityBytes.
  if (EncodedBytes(next) > kMaxSecurityBytes) return ReplyError(c, kErrorAllottedSpaceExceeded);
  // The old encoding is kept so a failed Persist restores it.
  const std::string old = s.record.security;
  s.record.security = EncodeDescriptor(next);
  if (!Persist(s)) {
    s.record.security = old;
    return ReplyError(c, Win32ErrorFromErrno(errno));
  }
  ReplyError(c, 0);
}

}  // namespace scm
