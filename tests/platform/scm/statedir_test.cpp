// scmd's state folder: one that another user could change (its own, its records' folder, or a
// folder above it) makes scmd end at its start with a message naming the folder and what is
// wrong; what scmd makes itself passes, and the socket's mode does not depend on the umask scmd
// was started with.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scmd.h"

namespace scm {
namespace {

// Each Layout makes a fresh base folder with mode 0755, so one case's spoiled base never reaches
// the next. It also names a state folder inside that base but does not create it; each test
// decides whether the folder exists before scmd starts.
struct Layout {
  testsupport::TempDir base{"kwscm", 0755};  // under /tmp: root's and sticky
  std::string state = base.File("state");
};

// Each case first creates a 0755 state folder and then spoils one folder. The case with no message
// must start and later exit 0. Every other case must fail to start, exit 1, write exactly one log
// line and leave no socket behind.
TEST(ScmdStateFolder, AFolderOthersCouldChangeIsRefusedNamingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t other = nobody->pw_uid;
  // A null message marks the one case scmd must accept: a base folder that others can write to but
  // that is sticky (01777).
  const struct {
    const char* what;
    std::function<void(const Layout&)> spoil;
    std::string (*message)(const Layout&);  // what follows "refusing the state folder STATE: "
  } cases[] = {
      {"owned by another user", [&](const Layout& l) { chown(l.state.c_str(), other, -1); },
       [](const Layout& l) { return l.state + " is owned by nobody, not by scmd's user root"; }},
      {"writable by others", [](const Layout& l) { chmod(l.state.c_str(), 0777); },
       [](const Layout& l) { return l.state + " is writable by others"; }},
      {"writable by its group", [](const Layout& l) { chmod(l.state.c_str(), 0775); },
       [](const Layout& l) { return l.state + " is writable by its group"; }},
      {"records owned by another user",
       [&](const Layout& l) {
         // The records folder is given mode 0700 first, so its owner is the only thing wrong with
         // it.
         mkdir((l.state + "/services").c_str(), 0700);
         chown((l.state + "/services").c_str(), other, -1);
       },
       [](const Layout& l) {
         return l.state + "/services is owned by nobody, not by scmd's user root";
       }},
      {"a folder above writable by others",
       [](const Layout& l) { chmod(l.base.path().c_str(), 0777); },
       [](const Layout& l) {
         return l.base.path() + " (above the state folder) is writable by others and not sticky";
       }},
      {"a folder above owned by another user",
       [&](const Layout& l) { chown(l.base.path().c_str(), other, -1); },
       [](const Layout& l) {
         return l.base.path() + " (above the state folder) is owned by nobody, not by root";
       }},
      {"a sticky folder above writable by others",
       [](const Layout& l) { chmod(l.base.path().c_str(), 01777); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    ASSERT_EQ(mkdir(l.state.c_str(), 0755), 0);
    c.spoil(l);
    testsupport::Scmd scmd(SCMD_PATH, l.state);
    const bool started = scmd.Start();
    // started must be true only for the case with no message; on a mismatch, scmd's log is printed
    // to show why.
    EXPECT_EQ(started, c.message == nullptr) << scmd.Log();
    const int status = scmd.Stop();
    if (!c.message) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // The whole log must match exactly, with one trailing newline. The prefix names the state
    // folder even when the fault lies in a folder above it or in the records folder.
    EXPECT_EQ(scmd.Log(),
              "scmd: refusing the state folder " + l.state + ": " + c.message(l) + "\n");
    struct stat st;
    // lstat must fail here: the refusal has to come before scmd makes its socket.
    EXPECT_NE(lstat((l.state + "/scmd.sock").c_str(), &st), 0) << "it listened all the same";
  }
}

TEST(ScmdStateFolder, WhatScmdMakesPassesAndTheSocketIsEveryonesWhateverTheUmask) {
  // With mask 077 a socket whose mode followed the umask would be 0600, so checking for 0666 under
  // both masks shows that the socket's mode does not depend on the umask.
  for (const mode_t mask : {mode_t(0), mode_t(077)}) {
    SCOPED_TRACE(mask);
    Layout l;
    // Neither l.state nor deeper exists yet, so scmd has to create two levels of folders.
    const std::string state = l.state + "/deeper";  // neither folder is there yet
    testsupport::Scmd scmd(SCMD_PATH, state);
    scmd.SetChildSetUp([mask] {
      umask(mask);
      return true;
    });
    ASSERT_TRUE(scmd.Start());
    struct stat st;
    for (const std::string& folder : {l.state, state}) {
      ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
      // The folders follow the umask. With mask 0 they are 0755 & ~0 = 0755; with mask 077 they
      // are 0755 & ~077 = 0700.
      EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask) << folder;
    }
    ASSERT_EQ(lstat((state + "/scmd.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    const int status = scmd.Stop();
    // A normal Stop after a successful start must end with exit status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace scm
