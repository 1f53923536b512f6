// TServiceApplication: the command line, installation, and the two ways of running a service.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/msg/msg.h"
#include "platform/service/format.h"
#include "platform/service/messages.h"
#include "platform/service/svcmgr.h"
#include "rtl/cp932.h"
#include "rtl/exception.h"
#include "rtl/files.h"
#include "rtl/terminal.h"

namespace {

// Posted to the application's hidden window: the first by ServiceMain to ask for the life cycle,
// the second once StartServiceCtrlDispatcherA has returned.
constexpr UINT WM_SERVICE_START = WM_USER + 1;
constexpr UINT WM_DISPATCHER_DONE = WM_USER + 2;

// One set serves both the thread mask and the signalfd, so what is blocked is exactly what the
// watcher reads.
void BlockedSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
}

// A thread that turns SIGINT into a stop and SIGTERM into a shutdown of the service. The signals
// are blocked in every thread (Initialize), so they wait for it in its signalfd.
class SignalWatcher {
 public:
  // If either descriptor cannot be made, no thread starts and the destructor only closes what was
  // opened. The thread holds service by reference, so the service must outlive the watcher.
  explicit SignalWatcher(TService& service) {
    sigset_t set;
    BlockedSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals_ < 0 || stop_ < 0) return;
    thread_ = std::thread([this, &service] { Watch(service); });
  }
  // Wakes Watch through the eventfd, retrying a write cut short by a signal, and joins before
  // closing, so Watch never polls a closed descriptor.
  ~SignalWatcher() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    if (signals_ >= 0) close(signals_);
    if (stop_ >= 0) close(stop_);
  }

 private:
  // A stop wins over queued signals. The nonblocking signalfd is drained until a read comes back
  // short; SIGINT becomes a stop and any other signal a shutdown, posted through Controller. A
  // poll error other than EINTR ends the thread.
  void Watch(TService& service) {
    for (;;) {
      pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      signalfd_siginfo info;
      while (read(signals_, &info, sizeof info) == sizeof info)
        service.Controller(info.ssi_signo == SIGINT ? SERVICE_CONTROL_STOP
                                                    : SERVICE_CONTROL_SHUTDOWN);
    }
  }

  int signals_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

std::string ExceptionText(const std::exception& e) {
  if (auto* re = dynamic_cast<const rtl::Exception*>(&e)) return re->Message;
  return e.what();
}

// The code is an argument because cleanup between the failure and the throw, such as
// CloseServiceHandle in Install, may change the last error.
[[noreturn]] void RaiseLastOSError(DWORD code) {
  throw rtl::EOSError(OSErrorText(code), code);
}

// The program's own path as a command line: quoted when it holds a blank.
std::string ProgramCommandLine() {
  const std::string path = rtl::ProgramFileName();
  // A blank, tab or quote triggers quoting, and each quote gets a backslash: /opt/my svc/run
  // becomes "/opt/my svc/run" with the quotes.
  if (path.find_first_of(" \t\"") == std::string::npos) return path;
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Failures go to stderr; each line is flushed so the two streams keep their order.
void Show(const std::string& text, bool failure) {
  std::FILE* out = failure ? stderr : stdout;
  std::fprintf(out, "%s\n", rtl::Cp932ToUtf8(text).c_str());
  std::fflush(out);
}

}  // namespace

// Made on first call and never deleted, so it lives until the process ends.
TServiceApplication& Application() {
  static auto* app = new TServiceApplication;
  return *app;
}

// A null argv entry becomes an empty string; argv[0] is kept, and HasSwitch skips it.
void TServiceApplication::Initialize(int argc, char** argv) {
  args_.clear();
  for (int i = 0; i < argc; ++i)
    args_.emplace_back(argv[i] ? argv[i] : "");
  // With -INSTALL -FOREGROUND the mode is rmInstall while foreground_ stays true.
  foreground_ = HasSwitch("FOREGROUND");
  // As Run decides it.
  runMode_ = HasSwitch("INSTALL")         ? rmInstall
             : HasSwitch("UNINSTALL")     ? rmUninstall
             : foreground_                ? rmForeground
             : HasServiceControlChannel() ? rmService
                                          : rmUnmanaged;
  // What goes to standard error later (to scmd's log, under scmd) is converted by a converter
  // made now, while files can still be opened.
  rtl::PrepareTerminalText();
  // Blocked before any thread is made, so later threads inherit the mask and the signals arrive
  // only through a signalfd.
  sigset_t set;
  BlockedSignals(set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The module is stored before OnCreate runs, so the application owns it even when OnCreate throws;
// that exception is logged and the module stays registered.
void TServiceApplication::Register(std::unique_ptr<TService> module) {
  TService& m = *module;
  m.foreground_ = foreground_;  // what OnCreate writes goes to the terminal too
  m.runMode_ = runMode_;        // OnCreate makes only what the mode needs
  modules_.push_back(std::move(module));
  if (!m.OnCreate) return;
  try {
    m.OnCreate(&m);
  } catch (const std::exception& e) {
    m.LogMessage(ExceptionText(e));
  }
}

// Case-insensitive whole match after one leading / or -: /Install matches INSTALL, while --install
// and a lone - do not.
bool TServiceApplication::HasSwitch(const char* name) const {
  for (size_t i = 1; i < args_.size(); ++i) {
    const std::string& a = args_[i];
    if (a.size() > 1 && (a[0] == '/' || a[0] == '-') && rtl::SameText(a.substr(1), name))
      return true;
  }
  return false;
}

// With no module nothing runs and 0 is returned; install and uninstall cover every module, a run
// only the first.
int TServiceApplication::Run() {
  int code = 0;
  if (!modules_.empty()) {
    if (HasSwitch("INSTALL")) {
      code = RegisterServices(true, HasSwitch("SILENT"));
    } else if (HasSwitch("UNINSTALL")) {
      code = RegisterServices(false, HasSwitch("SILENT"));
    } else if (foreground_) {
      code = RunForeground(*modules_.front());
    } else {
      code = RunService(*modules_.front());
    }
  }
  // The modules go before the run ends, on the thread that made them, newest first.
  while (!modules_.empty())
    modules_.pop_back();
  return code;
}

// Every module is tried even after a failure, and any failure gives 1; unless SILENT, each failure
// is shown with the display name, and two RPC errors add a hint.
int TServiceApplication::RegisterServices(bool install, bool silent) {
  bool ok = true;
  for (auto& module : modules_) {
    try {
      if (install) {
        module->Install();
      } else {
        module->Uninstall();
      }
    } catch (const std::exception& e) {
      ok = false;
      if (silent) continue;
      Show(FormatIndexed(install ? svcmsg::kInstallFailed : svcmsg::kUninstallFailed,
                         {module->DisplayName, ExceptionText(e)}),
           true);
      auto* os = dynamic_cast<const rtl::EOSError*>(&e);
      if (os && os->ErrorCode == RPC_S_SERVER_UNAVAILABLE) Show(kScmdNotRunningHint, true);
      if (os && os->ErrorCode == RPC_S_SERVER_TOO_BUSY) Show(kScmdRefusedHint, true);
    }
  }
  if (ok && !silent) Show(install ? svcmsg::kInstalled : svcmsg::kUninstalled, false);
  return ok ? 0 : 1;
}

// States go to stderr, since foreground_ makes ReportStatus write there; the watcher outlives the
// STOPPED report, and 0 means OnStart let the service start.
int TServiceApplication::RunForeground(TService& service) {
  SignalWatcher watcher(service);
  service.SetStatus(csStartPending);
  const bool started = service.RunLifeCycle();
  service.SetStatus(csStopped);
  return started ? 0 : 1;
}

// Runs on the dispatcher's thread as a plain static function, reaching the module through
// Application(). Its START_PENDING gets check point 0 and RunLifeCycle's then 1; it waits until
// the main thread sets lifeCycleDone_, then reports STOPPED. If the control handler cannot be
// registered it returns at once and no life cycle runs.
void TServiceApplication::ServiceMain(DWORD argc, LPSTR* argv) {
  TServiceApplication& app = Application();
  TService& service = *app.modules_.front();
  service.params_.clear();
  for (DWORD i = 0; i < argc; ++i)
    service.params_.emplace_back(argv[i] ? argv[i] : "");
  service.statusHandle_ =
      RegisterServiceCtrlHandlerA(service.Name.c_str(), service.ServiceControllerEntry());
  if (!service.statusHandle_) {
    service.LogMessage(SysErrorMessage(GetLastError()));
    return;
  }
  service.SetStatus(csStartPending);
  PostMessage(app.window_, WM_SERVICE_START, 0, 0);
  {
    std::unique_lock<std::mutex> l(app.lock_);
    app.done_.wait(l, [&] { return app.lifeCycleDone_; });
  }
  service.SetStatus(csStopped);
}

// The window's handler only sets flags, so the life cycle runs from this loop, outside
// DispatchMessage, and the loop keeps pumping until the dispatcher is done.
int TServiceApplication::RunService(TService& service) {
  SignalWatcher watcher(service);
  window_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_SERVICE_START) startRequested_ = true;
    if (m.Msg == WM_DISPATCHER_DONE) dispatcherDone_ = true;
  });
  BOOL dispatched = FALSE;
  bool ran = false;  // the service reached RUNNING
  DWORD error = 0;
  std::thread dispatcher([&] {
    SERVICE_TABLE_ENTRYA table[2] = {
        {const_cast<LPSTR>(service.Name.c_str()), &TServiceApplication::ServiceMain},
        {nullptr, nullptr}};
    dispatched = StartServiceCtrlDispatcherA(table);
    error = dispatched ? 0 : GetLastError();
    PostMessage(window_, WM_DISPATCHER_DONE, 0, 0);
  });
  // The main thread's loop: the module's notifications until the start, then the life cycle,
  // then whatever comes until the dispatcher has returned.
  while (!dispatcherDone_) {
    MSG m;
    if (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    if (startRequested_) {
      startRequested_ = false;
      // lifeCycleDone_ is then set under lock_, so ServiceMain's wait cannot miss the
      // notification.
      ran = service.RunLifeCycle();
      {
        std::lock_guard<std::mutex> l(lock_);
        lifeCycleDone_ = true;
      }
      done_.notify_all();
    }
  }
  // dispatched and error, written by the dispatcher thread, are read only after this join.
  dispatcher.join();
  DeallocateHWnd(window_);
  window_ = 0;
  // A failed dispatcher, as in a run scmd did not start, goes to the event log and stderr and ends
  // the program with 1.
  if (!dispatched) {
    service.LogMessage(SysErrorMessage(error));
    std::fprintf(stderr, "%s: %s\n", rtl::Cp932ToUtf8(service.Name).c_str(),
                 SysErrorMessage(error).c_str());
    return 1;
  }
  return ran ? 0 : 1;
}

// Enum values index the manager's constants by position, so StartType and ErrorControl must stay
// within their enums; empty strings are passed as null.
void TService::Install() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) RaiseLastOSError(GetLastError());
  static constexpr DWORD kStartTypes[] = {SERVICE_BOOT_START, SERVICE_SYSTEM_START,
                                          SERVICE_AUTO_START, SERVICE_DEMAND_START,
                                          SERVICE_DISABLED};
  static constexpr DWORD kErrorControls[] = {SERVICE_ERROR_IGNORE, SERVICE_ERROR_NORMAL,
                                             SERVICE_ERROR_SEVERE, SERVICE_ERROR_CRITICAL};
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  if (ServiceType == stDevice) type = SERVICE_KERNEL_DRIVER;
  if (ServiceType == stFileSystem) type = SERVICE_FILE_SYSTEM_DRIVER;
  if (Interactive) type |= SERVICE_INTERACTIVE_PROCESS;
  // Built as a double-null-terminated list: {"a","b"} becomes a\0b\0\0.
  std::string dependencies;
  for (const auto& d : Dependencies)
    dependencies.append(d).push_back('\0');
  dependencies.push_back('\0');
  const std::string path = ProgramCommandLine();
  SC_HANDLE service =
      CreateServiceA(manager, Name.c_str(), DisplayName.empty() ? nullptr : DisplayName.c_str(),
                     SERVICE_ALL_ACCESS, type, kStartTypes[StartType], kErrorControls[ErrorControl],
                     path.c_str(), LoadGroup.empty() ? nullptr : LoadGroup.c_str(), nullptr,
                     Dependencies.empty() ? nullptr : dependencies.c_str(),
                     ServiceStartName.empty() ? nullptr : ServiceStartName.c_str(),
                     Password.empty() ? nullptr : Password.c_str());
  if (!service) {
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    RaiseLastOSError(error);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

void TService::Uninstall() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) RaiseLastOSError(GetLastError());
  SC_HANDLE service = OpenServiceA(manager, Name.c_str(), SERVICE_ALL_ACCESS);
  DWORD error = 0;
  // A failure of OpenServiceA or DeleteService is captured before any handle is closed; the
  // exception is thrown after the cleanup.
  if (!service || !DeleteService(service)) error = GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (error) RaiseLastOSError(error);
}
