// The service framework through a program built on it: the command line, the life cycle under
// scmd and in the foreground, the states with their check points, and where handlers run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/advapi32/winsvc.h"
#include "platform/service/svcmgr.h"
#include "tests/support/scmd.h"
#include "tests/support/service_fixture.h"

namespace {

using testsupport::ScHandle;

// The framework program (or another) as a child process, its output in files.
class Program {
 public:
  // The parent returns right after fork without waiting; Wait collects the child later. The child
  // sets its environment, sends stdout and stderr to files in dir, and then execs path with path
  // itself as argv[0].
  Program(const std::string& dir, std::vector<std::string> args,
          std::map<std::string, std::string> env, const char* path = FRAMEWORK_SERVICE_PATH)
      : out_(dir + "/stdout"), err_(dir + "/stderr") {
    pid_ = fork();
    if (pid_ == 0) {
      // setenv with overwrite 1 replaces any value the child inherited from the test, so an empty
      // value in env still overrides the inherited one.
      for (auto& [k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
      // Opening with "w" truncates the files, so each Program started in the same dir replaces the
      // previous run's output.
      freopen(out_.c_str(), "w", stdout);
      freopen(err_.c_str(), "w", stderr);
      std::vector<char*> argv{const_cast<char*>(path)};
      // The pointers point into the child's copy of args, and that copy stays valid until execv
      // replaces the process.
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path, argv.data());
      // The child reaches this only if execv failed. _exit skips atexit handlers and stdio
      // flushing in the child, and Wait then reports 127.
      _exit(127);
    }
  }
  // A child that is still running is killed and reaped, so no process outlives the test. After
  // Wait, pid_ is 0 and the destructor does nothing.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // The exit code, or -1 when it did not end normally within 60 s.
  int Wait() {
    int status = 0;
    // A second Wait returns the stored code and does not call waitpid again.
    if (pid_ <= 0) return code_;
    // waitpid is polled with WNOHANG. On a timeout the child is killed and then reaped with a
    // blocking waitpid, and the signal status makes the code -1.
    if (!testsupport::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = 0;
    // A child killed by a signal gives -1, just as a timeout does.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  std::string Out() const { return testsupport::ReadFile(out_); }
  std::string Err() const { return testsupport::ReadFile(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = 0;
  int code_ = -1;
};

// Tests that need different service variables set extra_ and then call TearDown and SetUp. This
// restarts scmd with the new environment, which scmd passes on to the service it starts.
class FrameworkTest : public testsupport::ServiceTest {
 protected:
  // scmd passes its environment on to the service it starts.
  std::vector<std::pair<std::string, std::string>> ScmdEnv() override {
    // The fixture's base variables come first, then the trace and event log files, then whatever
    // the test has put in extra_.
    auto env = testsupport::ServiceTest::ScmdEnv();
    for (auto& [k, v] : Env())
      env.emplace_back(k, v);
    for (auto& kv : extra_)
      env.push_back(kv);
    return env;
  }

  std::map<std::string, std::string> Env() const {
    // Both files sit in the fixture's dir and are shared by service runs under scmd and by direct
    // RunProgram runs, so they collect lines from every run.
    return {{"KWFW_TRACE", dir_.File("trace")}, {"KELVADON_EVENTLOG", dir_.File("events")}};
  }

  // Runs the program to its end and returns its exit code.
  int RunProgram(std::vector<std::string> args) {
    // The previous Program has already been waited for, so replacing it kills nothing.
    last_ = std::make_unique<Program>(dir_.path(), std::move(args), Env());
    return last_->Wait();
  }

  std::vector<std::string> Trace() const { return testsupport::ReadLines(dir_.File("trace")); }
  bool TraceHas(const std::string& line) const {
    auto t = Trace();
    return std::find(t.begin(), t.end(), line) != t.end();
  }
  // When the line is missing, the result is the number of trace lines, which is one past the last
  // index.
  size_t TraceIndex(const std::string& line) const {
    auto t = Trace();
    return static_cast<size_t>(std::find(t.begin(), t.end(), line) - t.begin());
  }

  // Installs the program with its own INSTALL switch and opens the service.
  ScHandle InstallProgram() {
    // EXPECT rather than ASSERT, so the service is still opened; an empty handle tells the caller
    // the install failed.
    EXPECT_EQ(RunProgram({"/INSTALL", "/SILENT"}), 0) << last_->Err();
    return ScHandle(OpenServiceA(manager_, "KwFramework", SERVICE_ALL_ACCESS));
  }

  std::vector<std::pair<std::string, std::string>> extra_;
  std::unique_ptr<Program> last_;
};

// The steps depend on their order. The second install fails because the service already exists,
// and the second uninstall fails because it is already gone. The switches vary in case and in
// their "/" or "-" prefix.
TEST_F(FrameworkTest, InstallAndUninstallShowTheirResultUnlessSilent) {
  const std::string failed1073 =
      "\"システムエラー。コード：1073.\r\nThe specified service already exists\" : "
      "サービス \"Kw Framework Test\" の登録は失敗しました。\n";
  const std::string failed1060 =
      "\"システムエラー。コード：1060.\r\nThe specified service does not exist as an installed "
      "service\" : サービス \"Kw Framework Test\" の登録解除に失敗しました。\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } steps[] = {
      {{"/INSTALL"}, 0, "サービスを登録しました。\n", ""},
      {{"-install"}, 1, "", failed1073},
      {{"-Install", "/SILENT"}, 1, "", ""},
      {{"/UNINSTALL", "-silent"}, 0, "", ""},
      {{"/uninstall"}, 1, "", failed1060},
      {{"/INSTALL", "/Silent"}, 0, "", ""},
      {{"/UNINSTALL"}, 0, "サービスの登録を解除しました。\n", ""},
  };
  // runs counts the program runs so the number of "create main" lines can be checked against it.
  int runs = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args[0]);
    EXPECT_EQ(RunProgram(step.args), step.code);
    EXPECT_EQ(last_->Out(), step.out);
    EXPECT_EQ(last_->Err(), step.err);
    ++runs;
    // The configuration is checked only after the first step, while the service that step
    // registered still exists.
    if (runs == 1) {
      // What INSTALL registered: the module's properties and the program's own path.
      ScHandle s(OpenServiceA(manager_, "kwframework", SERVICE_QUERY_CONFIG));
      ASSERT_TRUE(s.h);
      // 1024 uint64_t make 8192 bytes, the size passed to QueryServiceConfigA, and the element
      // type keeps the buffer aligned for the struct.
      std::vector<uint64_t> buf(1024);
      DWORD needed;
      auto* c = reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buf.data());
      ASSERT_TRUE(QueryServiceConfigA(s, c, 8192, &needed));
      EXPECT_STREQ(c->lpDisplayName, "Kw Framework Test");
      EXPECT_EQ(c->dwStartType, SERVICE_AUTO_START);
      EXPECT_EQ(c->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
      EXPECT_EQ(c->dwErrorControl, SERVICE_ERROR_NORMAL);
      EXPECT_STREQ(c->lpBinaryPathName, FRAMEWORK_SERVICE_PATH);
      EXPECT_STREQ(c->lpServiceStartName, "LocalSystem");
    }
  }
  // OnCreate ran in every one of them, knowing that the run only registers or removes the
  // service; nothing was started.
  auto trace = Trace();
  // Failed runs count too: each of the seven runs traced OnCreate once on the main thread.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "create main"), runs);
  std::vector<std::string> modes;
  for (const auto& line : trace)
    if (line.starts_with("mode ")) modes.push_back(line);
  // The mode follows the switch whatever its spelling and whether the run succeeded.
  EXPECT_EQ(modes, (std::vector<std::string>{"mode install", "mode install", "mode install",
                                             "mode uninstall", "mode uninstall", "mode install",
                                             "mode uninstall"}));
  EXPECT_FALSE(TraceHas("start main"));
}

// scmd is stopped first. Without /SILENT the error is followed by a line saying how to start scmd;
// with /SILENT nothing is printed, but the exit code is still 1.
TEST_F(FrameworkTest, InstallWithoutScmdSaysHowToStartIt) {
  scmd_->Stop();
  EXPECT_EQ(RunProgram({"/INSTALL"}), 1);
  EXPECT_EQ(last_->Err(),
            "\"システムエラー。コード：1722.\r\nThe RPC server is unavailable\" : サービス \"Kw "
            "Framework Test\" の登録は失敗しました。\n"
            "scmd is not running: start it with systemctl start kelvadon-scm, or run scmd\n");
  EXPECT_EQ(RunProgram({"/INSTALL", "/SILENT"}), 1);
  EXPECT_EQ(last_->Err(), "");
}

TEST_F(FrameworkTest, ALifeCycleUnderScmdOnTheMainThreadWithItsStatesInOrder) {
  extra_ = {{"KWFW_TICK", "50"}};
  // This restart gives scmd, and so the service, KWFW_TICK=50.
  TearDown();
  SetUp();
  ScHandle s = InstallProgram();
  ASSERT_TRUE(s.h);
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));

  SERVICE_STATUS st;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_PAUSE, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_PAUSED));
  // The thread that owns the timers (and the sockets) keeps working while paused.
  const std::string pausedTick = "tick " + std::to_string(SERVICE_PAUSED);
  // Three ticks traced with the paused status show that the main thread's timer keeps firing while
  // the service is paused.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    auto t = Trace();
    return std::count(t.begin(), t.end(), pausedTick) >= 3;
  }));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_CONTINUE, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  // The trace file still holds the INSTALL run's lines, so this waits for a second "exit 0".
  ASSERT_TRUE(testsupport::WaitFor([&] {
    auto t = Trace();
    return std::count(t.begin(), t.end(), "exit 0") == 2;  // the INSTALL run's, and this one's
  }));
  // The states are captured before the second start, so that start adds nothing to firstRun.
  const std::vector<std::string> firstRun = LoggedStates("KwFramework");

  // Each handler must have traced " main" and none " other": every one of them ran on the thread
  // that ran main.
  for (const char* handler : {"create", "start", "execute", "pause", "continue", "stop"}) {
    EXPECT_TRUE(TraceHas(std::string(handler) + " main")) << handler;
    EXPECT_FALSE(TraceHas(std::string(handler) + " other")) << handler;
  }
  EXPECT_TRUE(TraceHas("foreground 0"));
  EXPECT_TRUE(TraceHas("mode service runs"));
  // The states in the order scmd logged them, each with its check point; the wait hints and
  // accepted controls are checked on the full log lines below.
  const std::vector<std::string> want = {"START_PENDING 0",    "START_PENDING 0", "START_PENDING 1",
                                         "RUNNING 0",          "PAUSE_PENDING 0", "PAUSED 0",
                                         "CONTINUE_PENDING 0", "RUNNING 0",       "STOP_PENDING 0",
                                         "STOPPED 0"};
  EXPECT_EQ(firstRun, want);
  const std::string log = scmd_->Log();
  EXPECT_NE(log.find("KwFramework: START_PENDING check point 1 wait hint 5000 controls 0x0"),
            std::string::npos);
  EXPECT_NE(log.find("KwFramework: RUNNING check point 0 wait hint 5000 controls 0x7"),
            std::string::npos);

  // And it starts again, as the restart helper and the console do it.
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  auto t = Trace();
  // The second start runs OnStart again on the same install.
  EXPECT_EQ(std::count(t.begin(), t.end(), "start main"), 2);
}

// A start that fails is told as one: STOPPED with the framework's exit code for it (the
// program ends with 1), and a line in scmd's log. A service that ran and then failed stops as
// usual.
TEST_F(FrameworkTest, AFailedStartGoesStraightToStoppedAndFailuresAreLogged) {
  // refuse ends the start with no event logged. throw in OnStart logs an event and fails the
  // start. throw in OnExecute happens after RUNNING, so the service stops with exit 0 but still
  // logs an event.
  const struct {
    const char* start;
    const char* execute;
    bool running;
    const char* event;
  } cases[] = {
      {"refuse", "", false, nullptr},
      {"throw", "", false, "KwFramework\tERROR\t0\tサービス失敗 開始: boom"},
      {"", "throw", true, "KwFramework\tERROR\t0\tサービス失敗 実行: bang"},
  };
  const std::string failedLine =
      "scmd: KwFramework: the start failed: the service stopped with exit code " +
      std::to_string(kStartFailedExitCode) + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "/" + c.execute);
    // Empty values still set the variables, and the service treats them as neither refuse, throw
    // nor default.
    extra_ = {{"KWFW_START", c.start}, {"KWFW_EXECUTE", c.execute}};
    TearDown();
    // The files are removed between TearDown and SetUp, so each case's scmd log, trace and events
    // start empty.
    std::remove(dir_.File("scmd.log").c_str());
    std::remove(dir_.File("trace").c_str());
    std::remove(dir_.File("events").c_str());
    SetUp();
    ScHandle s = InstallProgram();
    // This removes the INSTALL run's "exit 0", which would otherwise satisfy the wait below at
    // once in the running case.
    std::remove(dir_.File("trace").c_str());
    ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(testsupport::WaitFor([&] { return TraceHas(c.running ? "exit 0" : "exit 1"); }));
    // The process writes its last trace line before scmd has taken its final status.
    EXPECT_TRUE(WaitState(s, SERVICE_STOPPED));
    // Only a failed start carries the framework's exit code; the run that failed in OnExecute
    // stops with 0.
    EXPECT_EQ(Status(s).dwWin32ExitCode, c.running ? DWORD(0) : kStartFailedExitCode);
    std::vector<std::string> want = {"START_PENDING 0", "START_PENDING 0", "START_PENDING 1"};
    if (c.running) want.push_back("RUNNING 0");
    want.push_back("STOPPED 0");
    EXPECT_EQ(LoggedStates("KwFramework"), want);
    // The failure line appears in scmd's log only when the start itself failed.
    EXPECT_EQ(scmd_->Log().find(failedLine) != std::string::npos, !c.running) << scmd_->Log();
    EXPECT_EQ(TraceHas("execute main"), c.running);
    auto events = testsupport::ReadLines(dir_.File("events"));
    if (c.event) {
      EXPECT_EQ(events, std::vector<std::string>{c.event});
    } else {
      EXPECT_TRUE(events.empty());
    }
    // The handle is closed before the uninstall. Removing the service lets the next case's INSTALL
    // succeed instead of finding it already there.
    s.reset();
    ASSERT_EQ(RunProgram({"/UNINSTALL", "/SILENT"}), 0);
  }
}

// What the administrator sees of a start that fails: scmctl prints the exit code, not 0.
TEST_F(FrameworkTest, ScmctlPrintsTheExitCodeOfAFailedStart) {
  extra_ = {{"KWFW_START", "refuse"}};
  TearDown();
  SetUp();
  ScHandle s = InstallProgram();
  ASSERT_TRUE(s.h);
  const std::string stopped =
      "KwFramework: STOPPED, exit code " + std::to_string(kStartFailedExitCode) + "\n";
  const struct {
    const char* command;
    int status;
  } commands[] = {{"start", 1}, {"query", 0}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    // The empty env map leaves scmctl with the test's own environment; its output goes to the
    // fixture's dir.
    Program scmctl(dir_.path(), {c.command, "KwFramework"}, {}, SCMCTL_PATH);
    EXPECT_EQ(scmctl.Wait(), c.status) << scmctl.Err();
    EXPECT_EQ(scmctl.Out(), stopped);
  }
}

TEST_F(FrameworkTest, AStopIsHandledInsideANestedWait) {
  // The nested wait lasts long enough for the stop to reach it on a loaded machine.
  extra_ = {{"KWFW_TICK", "50"}, {"KWFW_NESTED", "15000"}};
  TearDown();
  SetUp();
  ScHandle s = InstallProgram();
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  // "nested begin" is traced on the first tick while running, so the stop below is sent during the
  // nested wait.
  ASSERT_TRUE(testsupport::WaitFor([&] { return TraceHas("nested begin"); }));
  SERVICE_STATUS st;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  // OnStop has run and STOP_PENDING is reported while the nested wait still goes on.
  ASSERT_TRUE(WaitState(s, SERVICE_STOP_PENDING));
  EXPECT_TRUE(TraceHas("stop main"));
  EXPECT_FALSE(TraceHas("nested end"));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  // OnStop ran before the nested wait ended.
  EXPECT_LT(TraceIndex("stop main"), TraceIndex("nested end"));
}

// A running service whose scmd stops gets OnShutdown instead of OnStop, and it still ends with
// exit 0.
TEST_F(FrameworkTest, ScmdShuttingDownSkipsOnStop) {
  ScHandle s = InstallProgram();
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  s.reset();
  manager_.reset();
  // scmd's own exit status after a normal stop.
  EXPECT_EQ(scmd_->Stop(), 0);
  EXPECT_TRUE(TraceHas("shutdown main"));
  EXPECT_FALSE(TraceHas("stop main"));
  EXPECT_TRUE(TraceHas("exit 0"));
}

TEST_F(FrameworkTest, PauseIsRefusedWhenNotAllowed) {
  extra_ = {{"KWFW_NOPAUSE", "1"}};
  TearDown();
  SetUp();
  ScHandle s = InstallProgram();
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  // Without pause the accepted controls are only stop and shutdown, so a pause request is rejected
  // by scmd with ERROR_INVALID_SERVICE_CONTROL.
  EXPECT_EQ(Status(s).dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  SERVICE_STATUS st;
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SERVICE_CONTROL));
  // Stop is still accepted.
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
}

TEST_F(FrameworkTest, WithoutScmdTheDispatcherFailureIsLoggedAndTheProgramEnds) {
  // Run directly with no switch, not started by scmd, the program cannot reach the controller: it
  // logs one event and exits with 1.
  EXPECT_EQ(RunProgram({}), 1);
  EXPECT_EQ(testsupport::ReadLines(dir_.File("events")),
            std::vector<std::string>{"KwFramework\tERROR\t0\tThe service process could not "
                                     "connect to the service controller"});
  EXPECT_TRUE(TraceHas("create main"));
  // Its module knows it will not run, so it makes nothing for a run (the collector opens no port).
  EXPECT_TRUE(TraceHas("mode unmanaged"));
  EXPECT_FALSE(TraceHas("start main"));
}

// Each case runs the program with -foreground in its own empty temp dir, with no scmd. Its state
// reports go to stderr, one line per state.
TEST(FrameworkForeground, RunsTheLifeCycleWithoutScmdAndSignalsEndIt) {
  const struct {
    int signal;
    const char* handler;
    const char* start;
    int code;
  } cases[] = {
      {SIGINT, "stop main", "", 0},
      {SIGTERM, "shutdown main", "", 0},
      {0, nullptr, "refuse", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    testsupport::TempDir dir{"kwscm", 0755};  // no scmd anywhere
    const std::string trace = dir.File("trace");
    Program p(dir.path(), {"-foreground"},
              {{"KWFW_TRACE", trace},
               {"KWFW_START", c.start},
               {"KWFW_TICK", "50"},
               {"KELVADON_SCM_DIR", dir.path()}});
    std::vector<std::string> want = {"KwFramework: START_PENDING check point 0 wait hint 5000",
                                     "KwFramework: START_PENDING check point 1 wait hint 5000"};
    if (c.signal) {
      ASSERT_TRUE(testsupport::WaitFor([&] {
        auto t = testsupport::ReadLines(trace);
        return std::count(t.begin(), t.end(), "tick 4") >= 2;  // running, ticking
      }));
      p.Signal(c.signal);
      want.push_back("KwFramework: RUNNING check point 0 wait hint 5000");
      want.push_back("KwFramework: STOP_PENDING check point 0 wait hint 5000");
    }
    want.push_back("KwFramework: STOPPED check point 0 wait hint 5000");
    // SIGINT takes the stop path and SIGTERM the shutdown path, and both exit 0; a refused start
    // exits 1.
    EXPECT_EQ(p.Wait(), c.code);
    std::vector<std::string> lines;
    // stderr is split into lines so it can be compared with want one report at a time.
    std::istringstream err(p.Err());
    for (std::string l; std::getline(err, l);)
      lines.push_back(l);
    EXPECT_EQ(lines, want);
    auto t = testsupport::ReadLines(trace);
    EXPECT_NE(std::find(t.begin(), t.end(), "create main"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "foreground 1"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "mode foreground runs"), t.end());
    if (c.handler) {
      EXPECT_NE(std::find(t.begin(), t.end(), c.handler), t.end());
    }
  }
}

}  // namespace
