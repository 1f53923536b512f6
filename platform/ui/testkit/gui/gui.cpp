/*
 * Helpers for GUI tests run against a real X display: TGuiApp sets up the FLTK widget set and the
 * application, and RunUntil pumps events until a condition holds or a limit passes. External tools
 * (xdotool, or any program through TDisplayTool) act on the display from child processes while the
 * test keeps pumping events. Screenshots come from the screen, from a peer's own capture or from
 * around a popped-up menu; each is written as a PNG named after the current test and read back, so
 * what is checked is what was saved. The assertions compare exact pixels. Failures are reported
 * with ADD_FAILURE and an empty or false result instead of stopping the test.
 */
#include "platform/ui/testkit/gui/gui.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/msg/timer.h"
#include "platform/ui/fltk/fltk.h"
#include "platform/ui/fltk/offscreen.h"
#include "platform/ui/fltk/png.h"
#include "platform/ui/fltk/probe.h"
#include "platform/ui/fltk/simulate.h"
#include "platform/ui/fltk/window.h"
#include "rtl/cp932.h"

namespace uitest::gui {

namespace {

// The low 24 bits as #RRGGBB for messages; 0x00FF8000 gives "#FF8000".
std::string Hex(uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFu);
  return buf;
}

// 0xRRGGBB of a TColor.
uint32_t RgbOf(TColor c) {
  // Channels are read from ColorToRGB's result and packed high to low: R 0x12, G 0x34, B 0x56 give
  // 0x123456.
  TColor v = ColorToRGB(c);
  return (uint32_t(GetRValue(v)) << 16) | (uint32_t(GetGValue(v)) << 8) | uint32_t(GetBValue(v));
}

uint32_t PixelRgb(const TBitmap& b, int x, int y) {
  // Drops the top byte so pixels compare by colour alone.
  return b.Pixel(x, y) & 0xFFFFFFu;
}

// The part of picture that differs from background (its ink); empty when none does.
TBitmap Ink(const TBitmap& picture, uint32_t background) {
  // Starts from an inverted box (left at the width, right at -1) that each differing pixel widens;
  // ink only at (3,2) and (5,4) yields the 3 x 3 copy from (3,2).
  int left = picture.Width(), top = picture.Height(), right = -1, bottom = -1;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (PixelRgb(picture, x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // right still -1 means no pixel differed.
  if (right < 0) return TBitmap();
  return picture.Copy(left, top, right - left + 1, bottom - top + 1);
}

// Callers keep the block inside shot at (x0, y0); any differing pixel ends the match.
bool BlockAt(const TBitmap& shot, const TBitmap& block, int x0, int y0) {
  for (int y = 0; y < block.Height(); ++y)
    for (int x = 0; x < block.Width(); ++x)
      if (PixelRgb(shot, x0 + x, y0 + y) != PixelRgb(block, x, y)) return false;
  return true;
}

// picture written to the current test's shot called name, and read back.
TBitmap Written(const TBitmap& picture, const std::string& name) {
  // The round trip through the file hands the caller exactly the pixels saved, and fails the test
  // when the PNG cannot be written or read.
  const std::string path = ShotPath(name);
  std::string error;
  TBitmap read;
  if (!fltkpeer::WritePng(picture, path, &error) || !fltkpeer::ReadPng(path, &read, &error)) {
    ADD_FAILURE() << "screenshot: " << error;
    return TBitmap();
  }
  return read;
}

}  // namespace

TGuiApp::TGuiApp() {
  std::string error;
  WidgetSet = fltkpeer::CreateFltkWidgetSet(&error);
  if (!WidgetSet) {
    ADD_FAILURE() << "no display for a gui test (run it under xvfb-run): " << error;
    return;
  }
  App = std::make_unique<TApplication>(WidgetSet.get());
}

TGuiApp::~TGuiApp() {
  // The application goes first so its forms release their peers; the final event pass then runs
  // FLTK's deferred deletions of their windows.
  App.reset();
  // Lets FLTK delete the windows the forms left behind.
  if (WidgetSet) WidgetSet->ProcessEvents();
}

TRect InWindow(const TControl* control, const TRect& rect) {
  // Only the top-left is converted from the control's client coordinates to its window's; the size
  // is unchanged.
  const TPoint p = control->ClientToWindow(rect.TopLeft());
  return Bounds(p.X, p.Y, rect.Width(), rect.Height());
}

bool RunUntil(const std::function<bool()>& pred, DWORD limitMs) {
  // pred is checked before each wait, so one already true returns at once; each round waits up to
  // 20 ms and then dispatches messages, so the limit can be passed by about one round.
  const DWORD start = GetTickCount();
  while (!pred()) {
    if (TickElapsed(start, GetTickCount()) > limitMs) return false;
    Application->WidgetSet().WaitForEvents(20);
    Application->ProcessMessages();
  }
  return true;
}

namespace {

// Runs xdotool with argv (its first entry "xdotool", null-terminated); false, the test failed
// with what, when it cannot be run or fails.
bool RunXdotool(const char* const* argv, const std::string& what) {
  pid_t pid = 0;
  // posix_spawnp searches PATH, and the child inherits this process's environment.
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    ADD_FAILURE() << "xdotool cannot be run (scripts/setup installs it)";
    return false;
  }
  int status = 0;
  // Blocks until xdotool ends; a death by signal counts as failure.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  ADD_FAILURE() << "xdotool failed to " << what;
  return false;
}

}  // namespace

void ClickOnDisplay(TPoint p, int clicks, int intervalMs) {
  const std::string x = std::to_string(p.X), y = std::to_string(p.Y), n = std::to_string(clicks),
                    delay = std::to_string(intervalMs);
  // Moves the pointer, then clicks button 1 clicks times with intervalMs between clicks; clicks 2
  // and intervalMs 100 give two clicks 100 ms apart.
  const char* argv[] = {"xdotool", "mousemove", x.c_str(),     y.c_str(), "click", "--repeat",
                        n.c_str(), "--delay",   delay.c_str(), "1",       nullptr};
  RunXdotool(argv, "click at (" + x + ", " + y + ")");
}

void MovePointerOnDisplay(TPoint p) {
  const std::string x = std::to_string(p.X), y = std::to_string(p.Y);
  const char* argv[] = {"xdotool", "mousemove", x.c_str(), y.c_str(), nullptr};
  RunXdotool(argv, "move the pointer to (" + x + ", " + y + ")");
}

TDisplayTool::TDisplayTool(const std::vector<std::string>& argv, const std::string& input) {
  // mkstemp replaces the XXXXXX in place and opens the file, so the arrays must stay writable.
  char inputPath[] = "/tmp/kwtool-in.XXXXXX";
  char outputPath[] = "/tmp/kwtool-out.XXXXXX";
  const int in = mkstemp(inputPath);
  const int out = mkstemp(outputPath);
  // Each path is kept once its file exists, so the destructor unlinks it even when the spawn never
  // happens.
  if (in >= 0) inputPath_ = inputPath;
  if (out >= 0) outputPath_ = outputPath;
  if (in < 0 || out < 0 || write(in, input.data(), input.size()) != ssize_t(input.size())) {
    ADD_FAILURE() << "no temporary files for " << argv[0];
  } else {
    // The write left the offset at the end, and the child's stdin shares this descriptor's offset
    // through dup2, so rewinding lets it read the input from the start.
    lseek(in, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the input file becomes stdin and the output file stdout.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
      pid_ = pid;
    else
      ADD_FAILURE() << argv[0] << " cannot be run (scripts/setup installs it)";
    posix_spawn_file_actions_destroy(&actions);
  }
  // The child has its own copies after the spawn, so the parent closes its descriptors either way.
  if (in >= 0) close(in);
  if (out >= 0) close(out);
}

TDisplayTool::~TDisplayTool() {
  // A tool still running when the object goes is terminated and reaped.
  if (pid_ > 0 && !Ended()) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!inputPath_.empty()) unlink(inputPath_.c_str());
  if (!outputPath_.empty()) unlink(outputPath_.c_str());
}

bool TDisplayTool::Ended() {
  if (pid_ <= 0) return true;
  if (ended_) return true;
  int status = 0;
  // WNOHANG returns 0 while the child runs; ended_ remembers the reap, since a second waitpid on a
  // reaped pid fails.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ended_ = true;
  // A death by signal leaves exit code -1.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string TDisplayTool::Output() const {
  // Reads whatever the child wrote to its stdout file; empty when there is no such file.
  std::ifstream in(outputPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunOnDisplay(const std::vector<std::string>& argv, const std::string& input,
                         DWORD limitMs) {
  TDisplayTool tool(argv, input);
  if (!tool.Started()) return "";
  // Pumps the program's events while waiting, so a tool that works on this program's windows gets
  // its answers.
  if (!RunUntil([&] { return tool.Ended(); }, limitMs)) {
    ADD_FAILURE() << argv[0] << " did not end within " << limitMs << " ms";
    return "";
  }
  if (tool.ExitCode() != 0) {
    ADD_FAILURE() << argv[0] << " ended with " << tool.ExitCode();
    return "";
  }
  return tool.Output();
}

TBitmap ScreenShot(const TRect& rect, const std::string& name) {
  TBitmap grabbed = fltkpeer::GrabScreen(rect);
  if (grabbed.Empty()) {
    ADD_FAILURE() << "the screen cannot be read at (" << rect.Left << ", " << rect.Top << ")-("
                  << rect.Right << ", " << rect.Bottom << ")";
    return TBitmap();
  }
  return Written(grabbed, name);
}

std::string ShotDir() {
  return KELVADON_SCREENSHOT_DIR;
}

std::string ShotPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::error_code ec;
  std::filesystem::create_directories(ShotDir(), ec);
  // Suite Menu, test Opens and name "bar" give <ShotDir>/Menu.Opens-bar.png; the directory is made
  // first, and its errors are ignored.
  return ShotDir() + "/" + info->test_suite_name() + "." + info->name() + "-" + name + ".png";
}

TBitmap Shot(TCustomForm* form, const std::string& name) {
  // A hidden form is shown so it has a peer to capture.
  if (!form->Visible()) form->Show();
  auto* peer = dynamic_cast<fltkpeer::TFltkWindowPeer*>(form->WindowPeer());
  if (!peer) {
    ADD_FAILURE() << "the form has no window on the display";
    return TBitmap();
  }
  DWORD start = GetTickCount();
  // Captures only once the display has drawn the window since it was shown; each round waits up to
  // 100 ms.
  while (!peer->Exposed()) {
    if (TickElapsed(start, GetTickCount()) > kExposeLimitMs) {
      ADD_FAILURE() << "the window was never drawn on the display";
      return TBitmap();
    }
    Application->WidgetSet().WaitForEvents(100);
    Application->ProcessMessages();
  }
  return Written(fltkpeer::CapturePeer(*peer), name);
}

TBitmap MenuShot(TCustomForm* form, TMenuItem* item, const std::string& name) {
  const TMainMenu* menu = form->Menu();
  int x = 0;
  // Scans the bar from its left edge for the first x that hits item, so x + 1 lies inside the
  // item.
  while (menu && x < form->ClientWidth() && MenuBarItemAt(*menu, x) != item)
    ++x;
  if (!menu || x >= form->ClientWidth()) {
    ADD_FAILURE() << "the item is not on the form's menu bar";
    return TBitmap();
  }
  // The form's window: its client area with the menu bar above it.
  const TPoint client = form->ClientToScreen(Point(0, 0));
  // The client rectangle grown upward by the bar height.
  const TRect window = Bounds(client.X, client.Y - MenuBarHeight(*menu), form->ClientWidth(),
                              form->ClientHeight() + MenuBarHeight(*menu));
  TBitmap screen;
  bool gaveUp = false;
  const DWORD start = GetTickCount();
  // Polled inside the menu's own loop, where timers keep firing.
  TTimer poll;
  poll.SetInterval(50);
  // On the first tick with the menu up, reads the union of the window and the menu; after
  // kExposeLimitMs without it, gives up. Either way it stops itself and sends Escape, which closes
  // the menu so the calls below return.
  poll.OnTimer = [&](rtl::TObject*) {
    const TRect shown = fltkpeer::PoppedUpMenuRect();
    if (shown.IsEmpty()) {
      if (TickElapsed(start, GetTickCount()) <= kExposeLimitMs) return;
      gaveUp = true;
    } else {
      screen = fltkpeer::ReadScreen(
          Rect(std::min(window.Left, shown.Left), std::min(window.Top, shown.Top),
               std::max(window.Right, shown.Right), std::max(window.Bottom, shown.Bottom)));
    }
    poll.SetEnabled(false);
    fltkpeer::SendKeyToDisplay(VK_ESCAPE);
  };
  poll.SetEnabled(true);
  // One pixel inside the item's left edge, halfway down the bar.
  const TPoint press{x + 1, MenuBarHeight(*menu) / 2};
  form->PeerTarget().PeerMouseDown(mbLeft, {}, press);
  form->PeerTarget().PeerMouseUp(mbLeft, {}, press);
  // Stops the timer too when no tick ran.
  poll.SetEnabled(false);
  if (gaveUp || screen.Empty()) {
    ADD_FAILURE() << "the menu of \"" << item->Caption << "\" never showed";
    return TBitmap();
  }
  return Written(screen, name);
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  // An empty a never matches, not even an empty b.
  return !a.Empty() && a.Width() == b.Width() && a.Height() == b.Height() &&
         a.Pixels() == b.Pixels();
}

::testing::AssertionResult LooksDrawn(const TBitmap& shot, TColor background) {
  if (shot.Empty()) return ::testing::AssertionFailure() << "the screenshot is empty";
  // Needs at least three distinct colours and some pixel off the background, so a blank or
  // two-tone shot fails.
  std::set<uint32_t> colours;
  size_t plain = 0;
  uint32_t bg = RgbOf(background);
  for (uint32_t p : shot.Pixels()) {
    colours.insert(p & 0xFFFFFFu);
    if ((p & 0xFFFFFFu) == bg) ++plain;
  }
  if (colours.size() < 3)
    return ::testing::AssertionFailure() << "only " << colours.size() << " colour(s) drawn";
  if (plain == shot.Pixels().size())
    return ::testing::AssertionFailure() << "the background " << Hex(bg) << " covers everything";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ColorAt(const TBitmap& shot, int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= shot.Width() || y >= shot.Height())
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the "
                                         << shot.Width() << " x " << shot.Height() << " shot";
  uint32_t got = PixelRgb(shot, x, y), want = RgbOf(color);
  if (got != want)
    return ::testing::AssertionFailure()
           << "(" << x << ", " << y << ") is " << Hex(got) << ", not " << Hex(want);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TextDrawnIn(const TBitmap& shot, const TRect& rect,
                                       std::string_view text, const TFontData& font,
                                       TColor background) {
  // The text rendered alone on the background and cropped to its ink is the block searched for in
  // the shot.
  TBitmap block = Ink(fltkpeer::RenderText(text, font, background), RgbOf(background));
  if (block.Empty())
    return ::testing::AssertionFailure() << "\"" << text << "\" draws nothing on its own";
  // Drawn as given, the ink spans most of the measured width; a text read for "@" symbols or
  // "&" shortcuts loses characters.
  int measured = Application->WidgetSet().Measurer().TextWidth(font, text);
  // Fails when the ink is under three quarters of the measured width: measured 100 needs at least
  // 75 pixels of ink.
  if (block.Width() * 4 < measured * 3)
    return ::testing::AssertionFailure()
           << "\"" << text << "\" draws " << block.Width() << " pixels of ink for " << measured
           << " measured: characters are lost";
  // Clipped to the shot so BlockAt never reads outside it; every position where the block fits
  // whole is tried, row by row, and the match must be exact to the pixel.
  TRect area = IntersectRect(rect, Bounds(0, 0, shot.Width(), shot.Height()));
  for (int y = area.Top; y + block.Height() <= area.Bottom; ++y)
    for (int x = area.Left; x + block.Width() <= area.Right; ++x)
      if (BlockAt(shot, block, x, y)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << text << "\" (" << block.Width() << " x " << block.Height()
         << " pixels of ink) is not drawn inside (" << rect.Left << ", " << rect.Top << ")-("
         << rect.Right << ", " << rect.Bottom << ")";
}

::testing::AssertionResult RealJapaneseGlyphs(const TFontData& font) {
  // The face every other face takes its Japanese from.
  TFontData ui = font;
  ui.Name = kUiFontName;
  // substr(1) drops FontNameOf's first character before comparing with the family fontconfig
  // resolves.
  const std::string wanted = fltkpeer::FontNameOf(ui).substr(1);
  const std::string family = fltkpeer::ResolvedFamilyOf(ui);
  if (family != wanted)
    return ::testing::AssertionFailure() << "fontconfig resolves \"" << wanted << "\" to \""
                                         << family << "\": install fonts-ipafont-gothic";
  // A kanji and four kana (CP932), each against the others and against a user-defined character
  // (F0 40), which no installed font draws: a face that draws them as boxes draws them alike.
  const char* const characters[] = {"\x8A\xC7", "\x82\xA0", "\x82\xA2", "\x82\xA4", "\x82\xA6"};
  const TBitmap missing = fltkpeer::RenderText("\xF0\x40", font, clWhite);
  const std::string face = rtl::Cp932ToUtf8(font.Name);
  std::vector<TBitmap> drawn;
  for (const char* c : characters) {
    drawn.push_back(fltkpeer::RenderText(c, font, clWhite));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X %02X", uint8_t(c[0]), uint8_t(c[1]));
    // Each character must draw some ink, differ from the missing-glyph picture and differ from
    // every character drawn before it.
    if (Ink(drawn.back(), 0xFFFFFF).Empty())
      return ::testing::AssertionFailure()
             << "CP932 " << hex << " in \"" << face << "\" draws nothing";
    if (SamePixels(drawn.back(), missing))
      return ::testing::AssertionFailure()
             << "CP932 " << hex << " in \"" << face << "\" is drawn as the box of a missing glyph";
    // i + 1 < size leaves out the character just drawn, which is compared only with the earlier
    // ones.
    for (size_t i = 0; i + 1 < drawn.size(); ++i)
      if (SamePixels(drawn[i], drawn.back()))
        return ::testing::AssertionFailure()
               << "CP932 " << hex << " in \"" << face << "\" is drawn like another character";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace uitest::gui
