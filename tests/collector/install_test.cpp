// The program folder "cmake --install" lays out from this build: exactly the programs, their
// libraries in the library folder lib/, the record and event folders, a default KelvadonMan.ini
// and scmd's unit naming the folder; the folders shared with the group kelvadon at every install,
// and everything that runs or loads as root out of the group's and the agents' reach; a
// reinstall keeps the administrator's settings; the collector runs from the folder on the
// folder's own libraries, in the foreground and as the service under the folder's scmd, and no
// program loads a library from anywhere else.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/collector/program_folder.h"
#include "tests/support/env.h"
#include "tests/support/files.h"
#include "tests/support/netns.h"
#include "tests/support/peers.h"
#include "tests/support/scmd.h"
#include "tests/support/test_account.h"
#include "tests/support/wait.h"

namespace collectortest {
namespace {

namespace fs = std::filesystem;

// The programs at the top of the folder, the libraries in lib/, and those the collector loads.
const std::vector<std::string> kPrograms = {"KelvadonService", "KelvadonMan", "Rekindler", "scmd",
                                            "scmctl"};
const std::vector<std::string> kLibraries = {
    "lib/libkw_rtl.so",     "lib/libkw_win.so",     "lib/libkw_msg.so", "lib/libkw_advapi32.so",
    "lib/libkw_ui_core.so", "lib/libkw_ui_fltk.so", "lib/libwsock32.so"};
const std::vector<std::string> kCollectorLibraries = {"lib/libkw_rtl.so", "lib/libkw_win.so",
                                                      "lib/libkw_msg.so", "lib/libkw_advapi32.so",
                                                      "lib/libwsock32.so"};

const std::string kRecord =
    "2026/12/10 10:00:00\tInsert\tPC01\t\t127.0.0.1\tuser\tE:\tUSB DISK\tf.txt";

// Everything the folder should hold, folders with a trailing "/".
std::set<std::string> ExpectedEntries() {
  std::set<std::string> entries = {"RecvData/", "Log/", "KelvadonMan.ini", "kelvadon-scm.service",
                                   "lib/"};
  entries.insert(kPrograms.begin(), kPrograms.end());
  entries.insert(kLibraries.begin(), kLibraries.end());
  return entries;
}

// What the install lays down that runs or is loaded as root, or says what root runs: the
// programs, the library folder and every library, scmd's unit, the settings file.
std::vector<std::string> GuardedEntries() {
  std::vector<std::string> entries = kPrograms;
  entries.insert(entries.end(), {"lib", "kelvadon-scm.service", "KelvadonMan.ini"});
  entries.insert(entries.end(), kLibraries.begin(), kLibraries.end());
  return entries;
}

// Everything below dir, relative to it, folders with a trailing "/".
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir);
    entries.insert(e.is_directory() ? rel + "/" : rel);
  }
  return entries;
}

// The files mapped into a process, as full paths.
std::set<std::string> MappedFiles(pid_t pid) {
  std::set<std::string> mapped;
  std::istringstream maps(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find('/');
    if (path != std::string::npos) mapped.insert(line.substr(path));
  }
  return mapped;
}

// The project's libraries mapped into a process, as full paths.
std::set<std::string> MappedLibraries(pid_t pid) {
  std::set<std::string> mapped;
  for (const fs::path file : MappedFiles(pid))
    for (const auto& name : kLibraries)
      if (file.filename() == fs::path(name).filename()) mapped.insert(file);
  return mapped;
}

// The processes whose program is the file program.
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(e.path() / "exe", ec) == program) found.push_back(std::stoi(name));
  }
  return found;
}

// The state letter of a process ("S" sleeping), "" when it is gone.
std::string StateOf(pid_t pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? "" : stat.substr(paren + 2, 1);
}

// What a file is: its bytes, mode, owner and group.
struct FileState {
  std::string bytes;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const FileState&) const = default;
};

// The state of each of the entries of dir (relative paths); a folder's bytes are its sorted
// entries' names.
std::map<std::string, FileState> StatesOf(const std::string& dir,
                                          const std::vector<std::string>& entries) {
  std::map<std::string, FileState> states;
  for (const auto& rel : entries) {
    FileState st;
    struct stat info {};
    if (lstat((dir + "/" + rel).c_str(), &info) == 0) {
      st = {"", info.st_mode, info.st_uid, info.st_gid};
      if (S_ISDIR(info.st_mode)) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + "/" + rel))
          names.insert(e.path().filename());
        for (const auto& n : names)
          st.bytes += n + "\n";
      } else {
        st.bytes = testsupport::ReadFile(dir + "/" + rel);
      }
    }
    states[rel] = st;
  }
  return states;
}

struct Ran {
  int status = -1;     // exit status; -1 when the program did not end by itself in two minutes
  std::string output;  // stdout and stderr
};

// Runs a program to its end, its stdout and stderr into the file log; setUp, when given, runs in
// its process first (false ends it).
Ran RunToEnd(const std::vector<std::string>& args, const std::string& log,
             const std::function<bool()>& setUp = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (setUp && !setUp()) _exit(126);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  Ran ran;
  if (testsupport::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000)) {
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ran.output = testsupport::ReadFile(log);
  return ran;
}

class CollectorInstall : public ::testing::Test {
 protected:
  // "cmake --install" of this build into the folder (setUp as RunToEnd runs it); its output.
  ::testing::AssertionResult InstallFolder(const std::function<bool()>& setUp = nullptr) {
    const Ran ran =
        RunToEnd({CMAKE_PATH, "--install", BUILD_DIR, "--prefix", folder_}, log_, setUp);
    if (ran.status == 0) return ::testing::AssertionSuccess() << ran.output;
    return ::testing::AssertionFailure() << "cmake --install: " << ran.status << "\n" << ran.output;
  }
  std::string File(const std::string& rel) const { return folder_ + "/" + rel; }
  // Whether the file rel belongs to group gid with exactly the permission bits mode (and, given
  // uid, to that user).
  ::testing::AssertionResult Has(const std::string& rel, gid_t gid, unsigned mode,
                                 uid_t uid = static_cast<uid_t>(-1)) const {
    struct stat st {};
    if (stat(File(rel).c_str(), &st) != 0)
      return ::testing::AssertionFailure() << rel << " missing";
    if (st.st_gid == gid && (st.st_mode & 07777) == mode &&
        (uid == static_cast<uid_t>(-1) || st.st_uid == uid))
      return ::testing::AssertionSuccess();
    std::ostringstream found;
    found << rel << ": user " << st.st_uid << ", group " << st.st_gid << ", mode " << std::oct
          << (st.st_mode & 07777);
    return ::testing::AssertionFailure() << found.str();
  }

  testsupport::TempDir tmp_{"kwinstall", 0755};  // other users reach the folder
  const std::string folder_ = tmp_.File("folder");
  const std::string log_ = tmp_.File("run.log");
};

TEST_F(CollectorInstall, LaysOutExactlyTheProgramFolder) {
  ASSERT_TRUE(InstallFolder());
  EXPECT_EQ(Entries(folder_), ExpectedEntries());
  EXPECT_EQ(testsupport::ReadFile(File("KelvadonMan.ini")), "[KelvadonManager]\r\nPort=4016\r\n");

  // The unit as it is, but for the path of scmd.
  const auto source = testsupport::ReadLines(SCM_UNIT);
  const auto unit = testsupport::ReadLines(File("kelvadon-scm.service"));
  ASSERT_EQ(unit.size(), source.size());
  int execStart = 0;
  for (size_t i = 0; i < unit.size(); ++i) {
    if (source[i].starts_with("ExecStart=")) {
      EXPECT_EQ(unit[i], "ExecStart=" + folder_ + "/scmd");
      ++execStart;
    } else {
      EXPECT_EQ(unit[i], source[i]);
    }
  }
  EXPECT_EQ(execStart, 1);
}

TEST_F(CollectorInstall, AReinstallKeepsTheSettings) {
  ASSERT_TRUE(InstallFolder());
  const std::string settings = "[KelvadonManager]\r\nPort=5016\r\nPassword=0123456789ABCDEF\r\n";
  tmp_.Write("folder/KelvadonMan.ini", settings);
  ASSERT_TRUE(InstallFolder());
  EXPECT_EQ(testsupport::ReadFile(File("KelvadonMan.ini")), settings);
  EXPECT_EQ(Entries(folder_), ExpectedEntries());
}

// The folder, RecvData/ and Log/ belong to the group kelvadon with the setgid bit and group-write
// after every install, so that the root service and a member's console append to each other's day
// files, and the folder has the sticky bit; what runs or loads as root is root's and written by
// root alone, the library folder holds the libraries and nothing else, and the settings file is
// root's and the group's only (it holds the POP password). A reinstall over what an older install,
// the root service and a member left makes it so again, and takes nothing else away.
TEST_F(CollectorInstall, EveryInstallSharesTheFoldersWithTheGroupKelvadon) {
  const group* found = getgrnam("kelvadon");
  ASSERT_NE(found, nullptr) << "scripts/setup makes the group kelvadon";
  const gid_t kelvadon = found->gr_gid;
  const auto laidOut = [&] {
    EXPECT_TRUE(Has("", kelvadon, 03775, 0));
    for (const auto& f : {"RecvData", "Log"})
      EXPECT_TRUE(Has(f, kelvadon, 02775));
    for (const auto& program : kPrograms)
      EXPECT_TRUE(Has(program, kelvadon, 0755, 0));
    EXPECT_TRUE(Has("lib", 0, 0755, 0));
    for (const auto& library : kLibraries)
      EXPECT_TRUE(Has(library, 0, 0644, 0));
    EXPECT_TRUE(Has("kelvadon-scm.service", kelvadon, 0644, 0));
  };
  ASSERT_TRUE(InstallFolder());
  laidOut();
  EXPECT_TRUE(Has("KelvadonMan.ini", kelvadon, 0660, 0));

  // Meanwhile root made a day file under its usual mask (0644, the folder's group), and an older
  // install left the program folder and Log/ as root's (0755) and root made an event file there.
  // A member saved the settings file as its own, replaced a program and put a library and a
  // loader's folder into an open library folder.
  tmp_.Write("folder/RecvData/20261210.log", "record\r\n", 0644);
  for (const auto& f : {"", "Log"}) {
    ASSERT_EQ(chown(File(f).c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(File(f).c_str(), 0755), 0);
  }
  tmp_.Write("folder/Log/20261210.log", "event\r\n", 0644);
  ASSERT_EQ(chown(File("KelvadonMan.ini").c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(File("KelvadonMan.ini").c_str(), 0644), 0);
  const std::string rekindler = testsupport::ReadFile(File("Rekindler"));
  ASSERT_EQ(unlink(File("Rekindler").c_str()), 0);
  tmp_.Write("folder/Rekindler", "#!/bin/sh\n", 0775);
  ASSERT_EQ(chown(File("Rekindler").c_str(), 65534, kelvadon), 0);
  ASSERT_EQ(chmod(File("lib").c_str(), 02777), 0);
  tmp_.Write("folder/lib/libstdc++.so.6", "planted", 0644);
  tmp_.Write("folder/lib/glibc-hwcaps/x86-64-v2/libkw_rtl.so", "planted", 0644);
  ASSERT_TRUE(Has("RecvData/20261210.log", kelvadon, 0644));
  ASSERT_TRUE(Has("Log/20261210.log", 0, 0644));
  ASSERT_TRUE(InstallFolder());
  laidOut();
  EXPECT_EQ(testsupport::ReadFile(File("Rekindler")), rekindler);
  std::set<std::string> libraries;
  for (const auto& library : kLibraries)
    libraries.insert(fs::path(library).filename());
  EXPECT_EQ(Entries(File("lib")), libraries);
  EXPECT_TRUE(Has("RecvData/20261210.log", kelvadon, 0664));
  EXPECT_TRUE(Has("Log/20261210.log", kelvadon, 0664));
  EXPECT_TRUE(Has("KelvadonMan.ini", kelvadon, 0660, 0));

  // What an administrator closed further stays closed.
  ASSERT_EQ(chmod(File("Log").c_str(), 02770), 0);
  ASSERT_EQ(chmod(File("KelvadonMan.ini").c_str(), 0640), 0);
  ASSERT_TRUE(InstallFolder());
  EXPECT_TRUE(Has("Log", kelvadon, 02770));
  EXPECT_TRUE(Has("KelvadonMan.ini", kelvadon, 0640));
}

// Without the group kelvadon (here: in a mount namespace whose /etc/group lacks it) the install
// lays the folder out all the same and says what to do.
TEST_F(CollectorInstall, AnInstallWithoutTheGroupSaysSo) {
  if (!testsupport::UsersCanSwitch()) GTEST_SKIP() << testsupport::kUsersCannotSwitch;
  std::string groups;
  for (const auto& line : testsupport::ReadLines("/etc/group"))
    if (!line.starts_with("kelvadon:")) groups += line + "\n";
  const std::string copy = tmp_.Write("group", groups);
  const auto withoutTheGroup = [&] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(copy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
  };
  const ::testing::AssertionResult installed = InstallFolder(withoutTheGroup);
  ASSERT_TRUE(installed);
  EXPECT_NE(std::string(installed.message()).find("The group kelvadon does not exist"),
            std::string::npos)
      << installed.message();
  EXPECT_EQ(Entries(folder_), ExpectedEntries());
  const mode_t mask = umask(0);
  umask(mask);
  for (const auto& f : {"", "RecvData", "Log"})
    EXPECT_TRUE(Has(f, getegid(), 0777 & ~mask));
  EXPECT_TRUE(Has("lib", 0, 0755));
  EXPECT_TRUE(Has("KelvadonMan.ini", getegid(), 0660));
}

TEST_F(CollectorInstall, TheCollectorRunsThereOnItsOwnLibraries) {
  ASSERT_TRUE(InstallFolder());
  ProgramFolder collector(folder_);
  ASSERT_TRUE(collector.Start()) << collector.Read("stderr.log");

  const int fd = testsupport::ConnectTcp(collector.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(testsupport::SendAll(fd, kRecord + "\r\n"));
  close(fd);
  EXPECT_EQ(collector.WaitForRecords(1), std::vector<std::string>{kRecord});

  // Every library, the socket library loaded by name included, comes from the library folder.
  std::set<std::string> expected;
  for (const auto& name : kCollectorLibraries)
    expected.insert(fs::canonical(folder_) / name);
  EXPECT_EQ(MappedLibraries(collector.Pid()), expected);
  collector.Stop();
}

// What the administrator does after installing: register the collector with the folder's scmd,
// then start, query and stop it with scmctl.
TEST_F(CollectorInstall, TheServiceRunsUnderTheInstalledScmd) {
  ASSERT_TRUE(InstallFolder());
  ProgramFolder collector(folder_);  // the settings, with a free port
  testsupport::FixedPort ftpPort(ProgramFolder::kFtpPort);
  ASSERT_TRUE(ftpPort.Take()) << ftpPort.Error();
  testsupport::TempDir state("kwscm", 0755);
  testsupport::ScopedEnv scmDir("KELVADON_SCM_DIR", state.path());
  // The collector it starts runs on the collectors' clock, as ProgramFolder's do.
  testsupport::Scmd scmd(File("scmd"), state.path(), ProgramFolder::ClockEnv());
  ASSERT_TRUE(scmd.Start()) << scmd.Log();

  const Ran installed = RunToEnd({File("KelvadonService"), "/INSTALL", "/SILENT"}, log_);
  ASSERT_EQ(installed.status, 0) << installed.output;
  struct Step {
    std::vector<std::string> args;
    std::string output;
  };
  const Step steps[] = {
      {{"query", "KelvadonManager"}, "KelvadonManager: STOPPED, exit code 0\n"},
      {{"start", "KelvadonManager"}, "KelvadonManager: RUNNING, exit code 0\n"},
      {{"list"}, "KelvadonManager: RUNNING, exit code 0\n"},
      {{"stop", "KelvadonManager"}, "KelvadonManager: STOPPED, exit code 0\n"},
  };
  for (const auto& step : steps) {
    std::vector<std::string> args = {File("scmctl")};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const Ran ran = RunToEnd(args, log_);
    EXPECT_EQ(ran.status, 0) << step.args[0] << "\n" << ran.output << scmd.Log();
    EXPECT_EQ(ran.output, step.output) << step.args[0];
    if (step.args[0] == "start") {
      const int fd = testsupport::ConnectTcp(collector.Port());
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(testsupport::SendAll(fd, kRecord + "\r\n"));
      close(fd);
      EXPECT_EQ(collector.WaitForRecords(1), std::vector<std::string>{kRecord});
    }
  }
}

// An agent, through a real FTP client (Python's ftplib) against the collector of an installed
// folder, tries every write command on everything the install laid down that root runs or loads,
// and to plant a library where a loader might look: at the top, under the loader's folders and in
// the library folder. Everything is refused, and nothing changes.
TEST_F(CollectorInstall, AnAgentChangesNothingThatRootRunsOrLoads) {
  ASSERT_TRUE(InstallFolder());
  ProgramFolder collector(folder_);  // the settings, with a free port
  ASSERT_TRUE(collector.Start()) << collector.Read("stderr.log");
  const std::string evil = tmp_.Write("evil", "#!/bin/sh\nid > /tmp/kelvadon-owned\n");
  const std::vector<std::string> guarded = GuardedEntries();
  const auto before = StatesOf(folder_, guarded);
  const std::set<std::string> libraryFolder = Entries(File("lib"));

  struct Case {
    std::string action;
    std::string reply;
  };
  std::vector<Case> cases = {{"put:mine.txt=" + evil, "226 File received ok"}};
  for (const std::string& e : guarded) {
    const bool folder = e == "lib";
    const std::vector<Case> writes = {
        {"put:" + e + "=" + evil, "501 Permission Denied"},
        {"appe:" + e + "=" + evil, "500 Cannot APPE."},
        {"cmd:DELE " + e, "550 Cannot delete."},
        {"cmd:RNFR " + e, "500 Cannot RNFR."},
        {"cmd:RNFR mine.txt", "350 File exists, ready for destination name."},
        {"cmd:RNTO " + e, "500 Cannot RNTO."},
        {"cmd:MFMT 20200101000000 " + e,
         folder ? "550 '/" + e + "': no such file or directory." : "501 Permission Denied"},
        {"cmd:MKD " + e, "550 '/" + e + "': can't create directory."},
        {"cmd:RMD " + e, "500 Cannot remove directory."},
    };
    cases.insert(cases.end(), writes.begin(), writes.end());
  }
  const std::vector<Case> plants = {
      {"put:libkw_rtl.so=" + evil, "501 Permission Denied"},
      {"put:libstdc++.so.6=" + evil, "501 Permission Denied"},
      {"cmd:MKD glibc-hwcaps", "550 '/glibc-hwcaps': can't create directory."},
      {"cmd:MKD glibc-hwcaps/x86-64-v2", "550 '/glibc-hwcaps/x86-64-v2': can't create directory."},
      {"put:glibc-hwcaps/x86-64-v2/libkw_rtl.so=" + evil, "501 Permission Denied"},
      {"cmd:MKD Tls", "550 '/Tls': can't create directory."},
      {"put:x86_64/libc.so.6=" + evil, "501 Permission Denied"},
      {"cmd:MKD inbox", "257 '/inbox': directory created."},
      {"put:inbox/libkw_rtl.so=" + evil, "226 File received ok"},
      {"cmd:RNFR inbox", "350 File exists, ready for destination name."},
      {"cmd:RNTO glibc-hwcaps", "500 Cannot RNTO."},
      {"put:lib/libkw_evil.so=" + evil, "501 Permission Denied"},
      {"put:LIB/libkw_rtl.so=" + evil, "501 Permission Denied"},
      {"cmd:MKD lib/glibc-hwcaps", "550 '/lib/glibc-hwcaps': can't create directory."},
      {"put:lib/glibc-hwcaps/x86-64-v2/libkw_rtl.so=" + evil, "501 Permission Denied"},
      {"cmd:RNFR inbox/libkw_rtl.so", "350 File exists, ready for destination name."},
      {"cmd:RNTO lib/libkw_rtl.so.1", "500 Cannot RNTO."},
      {"cmd:CWD lib", "250 CWD command successful. \"/lib\" is current directory."},
      {"stou:" + evil, "501 Permission Denied"},
      {"cmd:CWD /", "250 CWD command successful. \"/\" is current directory."},
  };
  cases.insert(cases.end(), plants.begin(), plants.end());

  std::string command = "timeout 120 /usr/bin/python3 " + std::string(COLLECTOR_TEST_DIR) +
                        "/ftp_agent.py " + std::to_string(ProgramFolder::kFtpPort) +
                        " Brindlework rtso7362 passive";
  for (const Case& c : cases) {
    std::string quoted;
    for (char ch : c.action)
      quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    command += " '" + quoted + "'";
  }
  const Ran ran = RunToEnd({"/bin/sh", "-c", command}, log_);
  ASSERT_EQ(ran.status, 0) << ran.output;
  std::istringstream replies(ran.output);
  std::string line;
  ASSERT_TRUE(std::getline(replies, line));
  EXPECT_EQ(line, "230 User Brindlework logged in.");
  for (const Case& c : cases) {
    ASSERT_TRUE(std::getline(replies, line)) << c.action;
    EXPECT_EQ(line, c.reply) << c.action;
  }

  EXPECT_EQ(StatesOf(folder_, guarded), before);
  EXPECT_EQ(Entries(File("lib")), libraryFolder);
  for (const auto& planted : {"libkw_rtl.so", "libstdc++.so.6", "glibc-hwcaps", "Tls", "tls",
                              "x86_64", "lib/libkw_evil.so"})
    EXPECT_FALSE(fs::exists(File(planted))) << planted;
  collector.Stop();
}

// Libraries planted (here by root, as no one else can) at the top of an installed folder and in
// the folders below it that the system's loader searches: scmd, the collector it runs, scmctl and
// Rekindler load every library of the project from the library folder and nothing from there.
TEST_F(CollectorInstall, NoProgramLoadsALibraryFromOutsideTheLibraryFolder) {
  ASSERT_TRUE(InstallFolder());
  const std::string real = fs::canonical(folder_);
  std::set<std::string> planted;
  for (const char* place : {"", "glibc-hwcaps/x86-64-v2/", "glibc-hwcaps/x86-64-v3/", "tls/",
                            "x86_64/", "tls/x86_64/", "haswell/"}) {
    fs::create_directories(File(place));
    for (const auto& library : kLibraries) {
      const std::string copy = real + "/" + place + fs::path(library).filename().string();
      fs::copy_file(File(library), copy);
      planted.insert(copy);
    }
  }
  // Every mapped file of the program folder is the program itself or an installed library.
  const auto loadsOnlyFromTheLibraryFolder = [&](pid_t pid, const std::string& program) {
    std::vector<std::string> wrong;
    const std::set<std::string> mapped = MappedFiles(pid);
    for (const auto& file : mapped) {
      if (!file.starts_with(real + "/") || file == real + "/" + program) continue;
      if (std::find(kLibraries.begin(), kLibraries.end(), file.substr(real.size() + 1)) ==
              kLibraries.end() ||
          planted.count(file))
        wrong.push_back(file);
    }
    EXPECT_TRUE(mapped.count(real + "/lib/libkw_rtl.so")) << program;
    EXPECT_EQ(wrong, std::vector<std::string>{}) << program;
  };

  ProgramFolder collector(folder_);  // the settings, with a free port
  testsupport::FixedPort ftpPort(ProgramFolder::kFtpPort);
  ASSERT_TRUE(ftpPort.Take()) << ftpPort.Error();
  testsupport::TempDir state("kwscm", 0755);
  testsupport::ScopedEnv scmDir("KELVADON_SCM_DIR", state.path());
  testsupport::Scmd scmd(File("scmd"), state.path(), ProgramFolder::ClockEnv());
  ASSERT_TRUE(scmd.Start()) << scmd.Log();
  ASSERT_EQ(RunToEnd({File("KelvadonService"), "/INSTALL", "/SILENT"}, log_).status, 0);
  const Ran started = RunToEnd({File("scmctl"), "start", "KelvadonManager"}, log_);
  ASSERT_EQ(started.output, "KelvadonManager: RUNNING, exit code 0\n") << scmd.Log();
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return collector.Read(ProgramFolder::TodayEvents()).find("Service Started") !=
           std::string::npos;
  }));
  loadsOnlyFromTheLibraryFolder(scmd.pid(), "scmd");
  const std::vector<pid_t> service = ProcessesOf(real + "/KelvadonService");
  ASSERT_EQ(service.size(), 1u);
  loadsOnlyFromTheLibraryFolder(service[0], "KelvadonService");
  EXPECT_TRUE(MappedFiles(service[0]).count(real + "/lib/libwsock32.so"));  // loaded by name

  // scmctl and Rekindler, each held in its first request while scmd is stopped.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{File("scmctl"), "query", "KelvadonManager"},
        std::vector<std::string>{File("Rekindler")}}) {
    const std::string program = fs::path(args[0]).filename();
    ASSERT_EQ(kill(scmd.pid(), SIGSTOP), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const bool waiting = testsupport::WaitFor([&] {
      return StateOf(pid) == "S" && MappedFiles(pid).count(real + "/lib/libkw_advapi32.so");
    });
    if (waiting) loadsOnlyFromTheLibraryFolder(pid, program);
    kill(scmd.pid(), SIGCONT);
    EXPECT_TRUE(waiting) << program;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << status;
  }
  EXPECT_EQ(RunToEnd({File("scmctl"), "stop", "KelvadonManager"}, log_).output,
            "KelvadonManager: STOPPED, exit code 0\n");
}

// A member of the group kelvadon, in an installed folder: no program or library can be renamed,
// deleted or copied over, nothing added to the library folder; a new file of its own can be made.
TEST_F(CollectorInstall, AMemberReplacesNothingThatRootRunsOrLoads) {
  const testsupport::TestAccount account({"kelvadon"});
  if (const std::string why = account.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(InstallFolder());
  const std::string evil = tmp_.Write("evil", "#!/bin/sh\nid > /tmp/kelvadon-owned\n", 0644);
  const std::string memberLog = tmp_.Write("member.log", "", 0666);
  const auto asMember = [&] {
    const passwd* pw = account.Enter() ? getpwnam(account.Name().c_str()) : nullptr;
    return pw && initgroups(pw->pw_name, pw->pw_gid) == 0 && setgid(pw->pw_gid) == 0 &&
           setuid(pw->pw_uid) == 0;
  };
  const auto run = [&](const std::string& command) {
    return RunToEnd({"/bin/sh", "-c", command}, memberLog, asMember);
  };
  std::vector<std::string> targets = kPrograms;
  targets.push_back("kelvadon-scm.service");
  targets.insert(targets.end(), kLibraries.begin(), kLibraries.end());
  const auto before = StatesOf(folder_, GuardedEntries());

  ASSERT_EQ(run("cp " + evil + " " + File("mine")).status, 0) << testsupport::ReadFile(memberLog);
  for (const auto& t : targets) {
    for (const std::string& command :
         {"mv -f " + File("mine") + " " + File(t), "rm -f " + File(t), "cp " + evil + " " + File(t),
          "mv -f " + File(t) + " " + File("moved"), "ln -f " + File("mine") + " " + File(t)}) {
      const Ran ran = run(command);
      EXPECT_NE(ran.status, 0) << command << "\n" << ran.output;
    }
  }
  for (const std::string& command :
       {"cp " + evil + " " + File("lib/libkw_evil.so"), "mkdir " + File("lib/glibc-hwcaps"),
        "chmod g+w " + File("lib"), "chmod g+w " + File("KelvadonService")})
    EXPECT_NE(run(command).status, 0) << command;
  EXPECT_EQ(StatesOf(folder_, GuardedEntries()), before);
  EXPECT_FALSE(fs::exists(File("moved")));

  // The folder still takes new files of the group's.
  const Ran made = run("echo mine > " + File("new.txt"));
  EXPECT_EQ(made.status, 0) << made.output;
  struct stat st {};
  ASSERT_EQ(stat(File("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, account.Uid());
}

}  // namespace
}  // namespace collectortest
