// The life of a service: its start, the reports and acknowledgements on its control channel, the
// controls sent to it, its process's end and the failure actions that follow a crash.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/scm/daemon.h"
#include "platform/scm/logon.h"
#include "platform/scm/spawn.h"
#include "platform/win/win.h"

// The environment scmd itself was started with; ChildEnvironment copies it as the base of every
// child's environment.
extern char** environ;

namespace scm {

namespace {

// The wait hint put into a freshly spawned service's status while it is start-pending, until the
// service's own first report replaces the whole status.
constexpr uint32_t kStartWaitHint = 2000;

// strncmp compares at most strlen(prefix) bytes and stops at the end of s, so "HOME=/root" matches
// "HOME=" while "HOMEDIR=x" and "HOM" do not.
bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Turns a waitpid status into words for the log: a process that called exit(3) gives "exit code 3"
// and one killed by SIGKILL gives "signal 9"; any other status is printed raw.
std::string Describe(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exit code " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
  return "status " + std::to_string(waitStatus);
}

}  // namespace

// Services are keyed by NameKey, so any spelling that gives the same key finds the same service;
// returns nullptr when there is none.
Daemon::Service* Daemon::Find(const std::string& name) {
  auto it = services_.find(NameKey(name));
  return it == services_.end() ? nullptr : it->second.get();
}

// Returns 0 when the configuration may be stored, else the error of the first check that fails, in
// the order written. self, when given, is skipped in the duplicate scan so a service being changed
// does not clash with itself.
uint32_t Daemon::CheckConfig(const ServiceConfig& c, const Service* self) const {
  // The interactive flag is stripped before the kind is checked, so own-process or share-process
  // with that flag passes here and is judged against the account below.
  const uint32_t kind = c.serviceType & ~kInteractiveProcess;
  if (kind != kWin32OwnProcess && kind != kWin32ShareProcess) return ERROR_INVALID_PARAMETER;
  if (c.startType != kAutoStart && c.startType != kDemandStart && c.startType != kDisabled)
    return ERROR_INVALID_PARAMETER;
  if (c.errorControl > 3) return ERROR_INVALID_PARAMETER;
  if (c.binaryPathName.empty() || SplitCommandLine(c.binaryPathName).empty())
    return ERROR_INVALID_PARAMETER;
  Account account;
  if (!ResolveAccount(c.serviceStartName, account)) return ERROR_INVALID_SERVICE_ACCOUNT;
  // The interactive flag is allowed only for an account that resolves with self set.
  if ((c.serviceType & kInteractiveProcess) && !account.self) return ERROR_INVALID_PARAMETER;
  // A display name is unique among names and display names, and a name among display names.
  const std::string display = NameKey(c.displayName), name = NameKey(c.name);
  // Each other service's key is compared with the new display name, and its display name with both
  // the new display name and the new name.
  for (auto& [key, other] : services_) {
    if (other.get() == self) continue;
    const std::string otherDisplay = NameKey(other->record.config.displayName);
    if (display == key || display == otherDisplay || name == otherDisplay)
      return ERROR_DUPLICATE_SERVICE_NAME;
  }
  return 0;
}

// False for an unknown caller or an account that does not resolve. An account with self set is
// compared through scmd's effective uid rather than account.uid.
bool Daemon::IsCallersAccount(const Caller& caller, const std::string& startName) const {
  Account account;
  if (!caller.known || !ResolveAccount(startName, account)) return false;
  return (account.self ? geteuid() : account.uid) == caller.uid;
}

// Root may switch to any account, even one that does not resolve. Anyone else needs a resolvable
// target that is either the same account as before or the caller's own.
uint32_t Daemon::CheckAccountSwitch(const Caller& caller, const std::string& from,
                                    const std::string& to) const {
  if (caller.root) return 0;
  Account next;
  if (!ResolveAccount(to, next)) return ERROR_INVALID_SERVICE_ACCOUNT;
  return SameAccount(from, to) || IsCallersAccount(caller, to) ? 0 : kErrorAccessDenied;
}

uint32_t Daemon::CheckPasswordChange(const Caller& caller, const std::string& account) const {
  return caller.root || IsCallersAccount(caller, account) ? 0 : kErrorAccessDenied;
}

// A record whose stored descriptor does not parse still gets a descriptor: owned by SystemSid,
// with a DACL present but holding no entries.
Descriptor Daemon::SecurityOf(const Service& s) const {
  Descriptor d;
  if (ParseDescriptor(s.record.security, d) == 0) return d;
  d = Descriptor{};
  d.control = kSelfRelative | kDaclPresent;
  d.owner = SystemSid();
  d.dacl = Acl{};
  return d;
}

// An unparsable descriptor is replaced in memory even when the save fails; the failed save is only
// noted in the log line.
void Daemon::UpgradeDescriptors() {
  for (auto& [key, s] : services_) {
    Descriptor d;
    if (ParseDescriptor(s->record.security, d) == 0) continue;
    s->record.security = EncodeDescriptor(DefaultServiceDescriptor());
    const bool saved = Persist(*s);
    Log("%s: its stored security descriptor is not one scmd enforces; the default one replaces "
        "it%s",
        s->record.config.name.c_str(), saved ? "" : " (not saved yet)");
  }
}

bool Daemon::Persist(Service& s) {
  return store_.Save(s.record);
}

// Builds the environment for a service or failure command. Inherited KELVADON_SCM_FD and
// KELVADON_SCM_DIR entries are dropped so the ones appended here and in Spawn are the only ones,
// and for an account without self the identity variables are replaced by the account's.
std::vector<std::string> Daemon::ChildEnvironment(const Account& account) const {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (StartsWith(*e, "KELVADON_SCM_FD=") || StartsWith(*e, "KELVADON_SCM_DIR=")) continue;
    if (!account.self &&
        (StartsWith(*e, "HOME=") || StartsWith(*e, "USER=") || StartsWith(*e, "LOGNAME=")))
      continue;
    env.emplace_back(*e);
  }
  env.push_back(std::string(kEnvDir) + "=" + options_.dir);
  if (!account.self) {
    env.push_back("HOME=" + account.home);
    env.push_back("USER=" + account.user);
    env.push_back("LOGNAME=" + account.user);
  }
  return env;
}

// Runs the checks in order, then launches each stopped service DependencyOrder returns, with no
// arguments and no waiter, before s itself. The first dependency that fails to launch ends the
// start with ERROR_SERVICE_DEPENDENCY_FAIL.
uint32_t Daemon::Start(Service& s, std::vector<std::string> args, uint64_t waiter) {
  const ServiceConfig& config = s.record.config;
  if (shuttingDown_) return kErrorShutdownInProgress;
  if (s.marked) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (lockOwner_) return ERROR_SERVICE_DATABASE_LOCKED;
  if (config.startType == kDisabled) return ERROR_SERVICE_DISABLED;
  if (s.status.currentState != kServiceStopped) return ERROR_SERVICE_ALREADY_RUNNING;
  std::vector<Service*> order;
  if (uint32_t err = DependencyOrder(s, order)) return err;
  for (Service* d : order) {
    // A dependency in any state other than stopped is left as it is, start-pending included.
    if (d->status.currentState != kServiceStopped) continue;  // running, or on its way
    if (uint32_t err = Launch(*d, {}, 0)) {
      Log("%s: not started: its dependency %s could not start (error %u)", config.name.c_str(),
          d->record.config.name.c_str(), err);
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
  }
  return Launch(s, std::move(args), waiter);
}

// Fills account for the caller's spawn request. Returns 0 or the logon error, logging why.
uint32_t Daemon::LogOn(const Service& s, Account& account) {
  const ServiceConfig& config = s.record.config;
  if (!ResolveAccount(config.serviceStartName, account)) {
    Log("%s: no account %s", config.name.c_str(), config.serviceStartName.c_str());
    return ERROR_SERVICE_LOGON_FAILED;
  }
  // scmd cannot act as anyone it is not already: LocalSystem, root and scmd's own user are
  // started without a password (scmd run as another user than root cannot read the shadow table).
  if (account.self || account.uid == 0 || account.uid == geteuid()) return 0;
  std::string reason;
  const uint32_t err = CheckLogon(account.user, s.record.password, &reason);
  if (err)
    Log("%s: the account %s did not log on: %s", config.name.c_str(), account.user.c_str(),
        reason.c_str());
  return err;
}

// Makes the control socketpair and the output pipe, both close-on-exec, and spawns the process.
// The child's socket end is passed by number through kEnvFd. Only after a successful spawn are the
// Process, its ServiceOutput and the start-pending status recorded.
uint32_t Daemon::Spawn(Service& s, std::vector<std::string> args, uint64_t waiter) {
  const ServiceConfig& config = s.record.config;
  SpawnRequest request;
  if (uint32_t err = LogOn(s, request.account)) return err;
  request.argv = SplitCommandLine(config.binaryPathName);

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return Win32ErrorFromErrno(errno);
  request.env = ChildEnvironment(request.account);
  request.env.push_back(std::string(kEnvFd) + "=" + std::to_string(pair[1]));
  request.channelFd = pair[1];
  int output[2];
  // Both socket ends are closed here, since nothing else owns them yet.
  if (pipe2(output, O_CLOEXEC) != 0) {
    const uint32_t err = Win32ErrorFromErrno(errno);
    close(pair[0]);
    close(pair[1]);
    return err;
  }
  request.outputFd = output[1];
  uint32_t error = 0;
  const pid_t pid = SpawnService(request, &error);
  // scmd's copies of the child's ends are closed whether or not the spawn succeeded.
  close(pair[1]);
  close(output[1]);
  if (pid < 0) {
    close(pair[0]);
    close(output[0]);
    Log("%s: cannot start %s: error %u", config.name.c_str(), config.binaryPathName.c_str(), error);
    return error;
  }
  // ReadChannel and FlushChannel loop until EAGAIN, so the channel must be non-blocking or a quiet
  // service would stall the loop.
  const int flags = fcntl(pair[0], F_GETFL);
  fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);

  auto p = std::make_unique<Process>();
  p->pid = pid;
  p->service = &s;
  p->channel = pair[0];
  // Outputs are keyed by a counter, not by pid, and OnProcessEnd reads them through p.output.
  p->output = nextOutput_++;
  outputs_[p->output] = std::make_unique<ServiceOutput>(output[0], config.name, pid);
  s.process = p.get();
  // processes counts this service's live processes, including a lingering one no longer current;
  // MaybeRemove waits for it to reach zero.
  ++s.processes;
  processes_[pid] = std::move(p);

  s.status = ServiceStatus{};
  s.status.serviceType = config.serviceType;
  s.status.currentState = kServiceStartPending;
  s.status.waitHint = kStartWaitHint;
  s.status.processId = static_cast<uint32_t>(pid);
  s.startWaiter = waiter;
  // When this deadline passes, StartTimedOut kills the process.
  s.startDeadline = NowMs() + int64_t(options_.startTimeoutSec) * 1000;
  s.startArgs = std::move(args);
  s.actionAt = 0;
  Log("%s: started process %d", config.name.c_str(), static_cast<int>(pid));
  LogStatus(s);
  // What waits for this service waits at least one start time-out from now.
  const std::string key = NameKey(config.name);
  for (auto& [k, w] : services_) {
    const auto& keys = w->awaitedKeys;
    if (w->awaiting && std::find(keys.begin(), keys.end(), key) != keys.end())
      w->startDeadline = std::max(w->startDeadline, s.startDeadline);
  }
  return 0;
}

// With no process left and nothing awaited, it only clears the deadline. Setting current to false
// before the kill means OnProcessEnd later counts no crash, schedules no failure action and does
// not answer the waiter a second time.
void Daemon::StartTimedOut(Service& s) {
  s.startDeadline = 0;
  if (s.awaiting) {
    Log("%s: its dependencies did not run within %u s", s.record.config.name.c_str(),
        options_.startTimeoutSec);
    return FailAwaiting(s, ERROR_SERVICE_DEPENDENCY_FAIL);
  }
  Process* p = s.process;
  if (!p) return;
  Log("%s: no dispatcher answered within %u s; process %d killed", s.record.config.name.c_str(),
      options_.startTimeoutSec, static_cast<int>(p->pid));
  kill(p->pid, SIGKILL);
  p->killed = true;
  p->current = false;
  s.process = nullptr;
  EndStart(s, ERROR_SERVICE_REQUEST_TIMEOUT);
  FailQueuedControls(s, ERROR_SERVICE_NOT_ACTIVE);
}

// Resets the status, keeping only the service type and the error as exit code, and answers the
// start's waiter once, clearing it so no later path answers again.
void Daemon::EndStart(Service& s, uint32_t error) {
  s.startDeadline = 0;
  s.status = ServiceStatus{};
  s.status.serviceType = s.record.config.serviceType;
  s.status.win32ExitCode = error;
  LogStatus(s);
  if (s.startWaiter) {
    Writer w;
    Answer(s.startWaiter, w.U32(error));
    s.startWaiter = 0;
  }
}

// Drains the non-blocking channel until EAGAIN, then handles every whole frame. EOF or a read
// error other than EAGAIN closes the channel, but only after the frames already buffered are
// handled.
void Daemon::ReadChannel(Process& p) {
  char buf[4096];
  bool eof = false;
  for (;;) {
    ssize_t n = read(p.channel, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) eof = true;
      break;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    p.in.Append(buf, static_cast<size_t>(n));
  }
  std::string payload;
  bool bad = false;
  // A frame handler may close the channel, and then the remaining frames are not handled.
  while (p.channel >= 0 && p.in.Next(payload, bad))
    OnChannelFrame(p, payload);
  if (bad)
    Log("%s: process %d broke the channel protocol", p.service->record.config.name.c_str(),
        static_cast<int>(p.pid));
  if (p.channel >= 0 && (bad || eof)) CloseChannel(p);
}

// A partial send removes only the bytes sent; on EAGAIN the rest stays in p.out for a later flush.
// A send of 0 bytes or any other error closes the channel. MSG_NOSIGNAL keeps a dead peer from
// raising SIGPIPE.
void Daemon::FlushChannel(Process& p) {
  while (p.channel >= 0 && !p.out.empty()) {
    ssize_t n = send(p.channel, p.out.data(), p.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      CloseChannel(p);
      return;
    }
    p.out.erase(0, static_cast<size_t>(n));
  }
}

// Closing twice does nothing, and unsent bytes are dropped.
void Daemon::CloseChannel(Process& p) {
  if (p.channel < 0) return;
  close(p.channel);
  p.channel = -1;
  p.out.clear();
}

// A message to a process whose channel is closed is dropped without error.
void Daemon::SendToProcess(Process& p, const Writer& w) {
  if (p.channel < 0) return;
  p.out += Frame(w.Payload());
  FlushChannel(p);
}

// A frame with an unknown op, or one that does not parse to its end, closes the channel.
void Daemon::OnChannelFrame(Process& p, const std::string& payload) {
  Service& s = *p.service;
  Reader r(payload);
  uint32_t op;
  if (!r.U32(op)) return CloseChannel(p);
  switch (static_cast<Op>(op)) {
    // The hello may carry up to 64 names of at most kMaxNameLength each. Only the current, not yet
    // started process is answered with kStart, so a repeated hello gets nothing.
    case Op::kHello: {
      std::vector<std::string> names;
      if (!r.Strs(names, 64, kMaxNameLength) || !r.AtEnd()) return CloseChannel(p);
      if (!p.current || p.started) return;
      Writer w = Request(Op::kStart);
      w.Str(s.record.config.name).Strs(s.startArgs);
      SendToProcess(p, w);
      return;
    }
    // Only the first acknowledgement of the current process counts. On an error the process is
    // killed and no longer current, so its end is not counted as a crash.
    case Op::kStartAck: {
      uint32_t error;
      if (!r.U32(error) || !r.AtEnd()) return CloseChannel(p);
      if (!p.current || p.started) return;
      p.started = true;
      s.startDeadline = 0;
      if (s.startWaiter) {
        Writer w;
        Answer(s.startWaiter, w.U32(error));
        s.startWaiter = 0;
      }
      if (error) {
        Log("%s: the dispatcher could not run the service (error %u)", s.record.config.name.c_str(),
            error);
        kill(p.pid, SIGKILL);
        p.killed = true;
        p.current = false;
        s.process = nullptr;
        s.status = ServiceStatus{};
        s.status.serviceType = s.record.config.serviceType;
        s.status.win32ExitCode = error;
        LogStatus(s);
      }
      return;
    }
    case Op::kSetStatus: {
      ServiceStatus status;
      if (!r.Status(status) || !r.AtEnd()) return CloseChannel(p);
      OnStatus(p, status);
      return;
    }
    case Op::kControlAck: {
      uint32_t error;
      if (!r.U32(error) || !r.AtEnd()) return CloseChannel(p);
      // An acknowledgement with no control in flight is ignored.
      if (p.inFlight) FinishControl(p, error);
      return;
    }
    default:
      CloseChannel(p);
  }
}

// Reports from a process that is not current, or with a state outside stopped through paused, are
// ignored. starting is taken before the status is overwritten so a start that ends in STOPPED can
// be logged as failed.
void Daemon::OnStatus(Process& p, const ServiceStatus& reported) {
  if (!p.current || reported.currentState < kServiceStopped ||
      reported.currentState > kServicePaused)
    return;
  Service& s = *p.service;
  const bool starting = s.status.currentState == kServiceStartPending;
  s.status = reported;
  s.status.processId = reported.currentState == kServiceStopped ? 0 : uint32_t(p.pid);
  LogStatus(s);
  if (starting && reported.currentState == kServiceStopped) {
    std::string code = std::to_string(reported.win32ExitCode);
    if (reported.win32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
      code += " (service code " + std::to_string(reported.serviceSpecificExitCode) + ")";
    Log("%s: the start failed: the service stopped with exit code %s", s.record.config.name.c_str(),
        code.c_str());
  }
  // A service that finished its start while scmd is shutting down is shut down too.
  if (shuttingDown_ && reported.currentState == kServiceRunning &&
      (reported.controlsAccepted & kAcceptShutdown) && !p.shutdownSent) {
    p.shutdownSent = true;
    QueueControl(s, PendingControl{0, kControlShutdown});
  }
  if (reported.currentState == kServiceStopped) {
    // The process may linger a little; it no longer stands for the service.
    p.current = false;
    s.process = nullptr;
    s.startDeadline = 0;
    FailQueuedControls(s, ERROR_SERVICE_NOT_ACTIVE);
  }
}

// The channel is read before the end is judged: a final STOPPED report already written makes
// p.current false, so the process is not taken as crashed. Only a crash outside shutdown schedules
// a failure action. MaybeRemove runs last since it may erase s.
void Daemon::OnProcessEnd(pid_t pid, int waitStatus) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return;
  Process& p = *it->second;
  Service& s = *p.service;
  if (p.channel >= 0) ReadChannel(p);  // what it wrote before it ended
  ReadOutput(p.output);
  const bool crashed = p.current;
  if (crashed) {
    Log("%s: process %d ended (%s) without reporting STOPPED", s.record.config.name.c_str(),
        static_cast<int>(pid), Describe(waitStatus).c_str());
    s.process = nullptr;
    EndStart(s, ERROR_PROCESS_ABORTED);
    FailQueuedControls(s, ERROR_SERVICE_NOT_ACTIVE);
  }
  // An in-flight control is answered with ERROR_PROCESS_ABORTED on a crash, and with 0 when the
  // service had reported STOPPED.
  if (p.inFlight) FinishControl(p, crashed ? ERROR_PROCESS_ABORTED : 0);
  CloseChannel(p);
  --s.processes;
  processes_.erase(it);
  if (crashed && !shuttingDown_) ScheduleFailureAction(s);
  MaybeRemove(s);
}

void Daemon::QueueControl(Service& s, PendingControl control) {
  s.controls.push_back(control);
  SendNextControl(s);
}

// One control is in flight per process; the next waits for its acknowledgement, its time-out or
// the process's end. Controls also get startTimeoutSec as their deadline.
void Daemon::SendNextControl(Service& s) {
  Process* p = s.process;
  if (!p || p->inFlight || s.controls.empty()) return;
  p->control = s.controls.front();
  s.controls.pop_front();
  p->inFlight = true;
  p->controlDeadline = NowMs() + int64_t(options_.startTimeoutSec) * 1000;
  Writer w = Request(Op::kControlRequest);
  w.U32(p->control.code);
  SendToProcess(*p, w);
}

void Daemon::ControlTimedOut(Process& p) {
  Log("%s: control %u got no answer within %u s", p.service->record.config.name.c_str(),
      p.control.code, options_.startTimeoutSec);
  FinishControl(p, ERROR_SERVICE_REQUEST_TIMEOUT);
}

// The answer carries the service's status as it is now. A control with client 0 goes unanswered,
// and the next queued one is sent.
void Daemon::FinishControl(Process& p, uint32_t error) {
  Service& s = *p.service;
  p.inFlight = false;
  if (p.control.client) {
    Writer w;
    Answer(p.control.client, w.U32(error).Status(s.status));
  }
  SendNextControl(s);
}

// Queued controls that never reached the process are answered with error and the current status;
// controls with client 0 are just dropped.
void Daemon::FailQueuedControls(Service& s, uint32_t error) {
  while (!s.controls.empty()) {
    const PendingControl c = s.controls.front();
    s.controls.pop_front();
    if (!c.client) continue;
    Writer w;
    Answer(c.client, w.U32(error).Status(s.status));
  }
}

// Counts the failure and picks its action. A resetPeriod of 0xFFFFFFFF never resets the count; any
// other resets it when more than that many seconds passed since the last failure. Example: with 3
// actions, failure 1 takes action 0 and failures 3, 4 and 5 all take action 2.
void Daemon::ScheduleFailureAction(Service& s) {
  const FailureActions& f = s.record.failure;
  const int64_t now = NowMs();
  if (s.failures > 0 && f.resetPeriod != 0xFFFFFFFF &&
      now - s.lastFailure > int64_t(f.resetPeriod) * 1000)
    s.failures = 0;
  ++s.failures;
  s.lastFailure = now;
  if (f.actions.empty() || s.marked) return;
  const size_t index = std::min<size_t>(s.failures, f.actions.size()) - 1;
  s.action = f.actions[index];
  if (s.action.type == kActionNone) return;
  // actionAt 0 means no action pending, so a due time is kept at 1 or more.
  s.actionAt = std::max<int64_t>(now + s.action.delayMs, 1);
  Log("%s: failure %u, action %u in %u ms", s.record.config.name.c_str(), s.failures, s.action.type,
      s.action.delayMs);
}

void Daemon::RunFailureAction(Service& s) {
  s.actionAt = 0;
  const std::string& name = s.record.config.name;
  switch (s.action.type) {
    case kActionRestart:
      // A restart is skipped when the service was started again meanwhile or is marked for
      // deletion.
      if (s.status.currentState != kServiceStopped || s.marked) return;
      if (uint32_t err = Start(s, {}, 0)) Log("%s: restart failed with %u", name.c_str(), err);
      return;
    case kActionRunCommand: {
      // The command runs as the service would: under its account, never as scmd when the
      // account is another. scmd reaps it like any child it does not know.
      SpawnRequest request;
      request.argv = SplitCommandLine(s.record.failure.command);
      if (request.argv.empty()) return;
      // A failure in LogOn is logged there with its reason and here only as the command not
      // running.
      if (LogOn(s, request.account)) {
        Log("%s: the failure command could not run", name.c_str());
        return;
      }
      request.env = ChildEnvironment(request.account);
      uint32_t error = 0;
      // A pid above 0 is taken as success; the command is not recorded in processes_.
      if (SpawnService(request, &error) > 0) {
        Log("%s: ran the failure command", name.c_str());
      } else {
        Log("%s: the failure command could not run (error %u)", name.c_str(), error);
      }
      return;
    }
    case kActionReboot:
      Log("%s: the failure action asks for a reboot, which scmd does not do (message: %s)",
          name.c_str(), s.record.failure.rebootMessage.c_str());
      return;
  }
}

// A marked service is erased only once it is stopped with no open handles and no live processes.
// The name is copied first because erasing destroys s.
void Daemon::MaybeRemove(Service& s) {
  if (!s.marked || s.status.currentState != kServiceStopped || s.handles > 0 || s.processes > 0)
    return;
  const std::string name = s.record.config.name;
  services_.erase(NameKey(name));
  Log("%s: deleted", name.c_str());
}

// Logs one line per status change, with the state by name and the rest as numbers.
void Daemon::LogStatus(const Service& s) {
  const ServiceStatus& st = s.status;
  Log("%s: %s check point %u wait hint %u controls 0x%x exit code %u pid %u",
      s.record.config.name.c_str(), StateName(st.currentState).c_str(), st.checkPoint, st.waitHint,
      st.controlsAccepted, st.win32ExitCode, st.processId);
}

}  // namespace scm
