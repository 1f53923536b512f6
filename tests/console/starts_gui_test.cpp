// Starts of the console one after another, as the program makes them, on a display without a
// window manager and on one with openbox (the same cases built twice), with the test service on a
// real scmd as a stopped "KelvadonManager": each start puts the splash on the screen by itself,
// before the loop first runs, and the main window comes and is drawn, whatever the window manager
// does or does not send. The console's listeners take the fixed ports 4016 and 9021, so the
// program runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/frmsplash.h"
#include "console/frmwatch.h"
#include "console/program.h"
#include "platform/ui/fltk/offscreen.h"
#include "platform/ui/fltk/probe.h"
#include "platform/ui/testkit/gui/gui.h"
#include "rtl/files.h"
#include "tests/console/build_libraries.h"
#include "tests/support/env.h"
#include "tests/support/netns.h"
#include "tests/support/service_fixture.h"
#include "tests/support/wait.h"

namespace {

using uitest::gui::SamePixels;

class Starts : public testsupport::ServiceTest {
 protected:
  void SetUp() override {
    for (testsupport::FixedPort* port : {&collectorPort_, &ftpPort_})
      if (!port->Take()) GTEST_SKIP() << port->Error();
    ServiceTest::SetUp();
    service_ = Install("KelvadonManager");
    ASSERT_TRUE(service_.h);
    std::filesystem::create_directory(folder_.File("RecvData"));
    std::filesystem::create_directory(folder_.File("Log"));
    libDir_ = consoletest::UseBuildLibraries();
    rtl::SetProgramDir(folder_.path());
  }

  void TearDown() override {
    rtl::SetProgramDir("");
    libDir_.reset();
    service_.reset();
    if (scmd_) ServiceTest::TearDown();
  }

  testsupport::FixedPort collectorPort_{4016};
  testsupport::FixedPort ftpPort_{9021};
  testsupport::TempDir folder_{"kwstarts", 0755};
  testsupport::ScHandle service_;
  std::unique_ptr<testsupport::ScopedEnv> libDir_;
};

// The suite's name says which display the program runs on (the build gives it).
class KELVADON_STARTS_SUITE : public Starts {};

TEST_F(KELVADON_STARTS_SUITE, EachStartPaintsTheSplashAndShowsTheMainWindow) {
  for (int start = 1; start <= 4; ++start) {
    const std::string name = "start-" + std::to_string(start);
    uitest::gui::TGuiApp kit;
    ASSERT_TRUE(kit.Ready());
    CreateKelvadonMan(*kit.App);
    ASSERT_NE(FrmSplash, nullptr) << name;
    // The splash's picture as it draws itself, and the screen there, with no loop run since.
    const TBitmap picture = fltkpeer::CaptureForm(*FrmSplash);
    ASSERT_FALSE(picture.Empty()) << name;
    const TPoint at = FrmSplash->ClientToScreen(Point(0, 0));
    const TRect rect = Bounds(at.X, at.Y, picture.Width(), picture.Height());
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return SamePixels(fltkpeer::GrabScreen(rect), picture); }, 20000))
        << name << ": the splash is not on the screen";
    uitest::gui::ScreenShot(rect, name + "-splash");

    // The main window, shown as the loop shows it, takes the collection over (the service is
    // stopped: no question) and is drawn on the display.
    FrmWatch->UnattendedExitAnswer = IDNO;
    EXPECT_FALSE(uitest::gui::Shot(FrmWatch, name).Empty()) << name;
    EXPECT_TRUE(FrmWatch->FirstShowDone) << name;
    EXPECT_EQ(FrmSplash, nullptr) << name;
    EXPECT_FALSE(kit.App->Terminated()) << name;
    FrmWatch->Close();
  }
}

}  // namespace
