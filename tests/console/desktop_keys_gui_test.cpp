// The console on a desktop (Xvfb with openbox) by keyboard and through the window manager, with
// real input through the display server (xdotool): the main window resized and maximised, its
// pages and grid following; a long subject typed, its end and the caret in view; a text copied
// and pasted through the desktop's clipboard, Japanese included (xclip on the other side); the
// menus by keyboard; the details window and the message boxes told to the window manager as
// dialogs without minimise and maximise, and a minimise of the details window leaving the main
// window on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/frmsyosai.h"
#include "console/frmversion.h"
#include "console/frmwatch.h"
#include "platform/msg/timer.h"
#include "platform/ui/core/menus.h"
#include "platform/ui/fltk/probe.h"
#include "platform/ui/testkit/gui/gui.h"
#include "tests/console/desktop.h"
#include "tests/console/viewer_days.h"

namespace {

using desktoptest::CentreOnScreen;
using desktoptest::Desktop;
using uitest::gui::ClickOnDisplay;
using uitest::gui::ColorAt;
using uitest::gui::InWindow;
using uitest::gui::LooksDrawn;
using uitest::gui::RunOnDisplay;
using uitest::gui::RunUntil;
using uitest::gui::Shot;
using uitest::gui::TDisplayTool;
using uitest::gui::TextDrawnIn;
using viewertest::Rec;

// How long a step of the window manager's or of the display may take here before the test fails.
constexpr DWORD kStepLimitMs = 20000;

std::string Id(fltkpeer::TDisplayWindow window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  return id;
}

// xdotool presses the keys in turn (its names: "alt+h", "shift+Left", "ctrl+c").
void Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  RunOnDisplay(argv);
}

// Whether window has the display's keyboard focus. The manager hands it over a moment after a
// window shows or one over it goes; keys typed before reach whatever held it, so a test waits
// for this before it types, as a user waits for the title bar to light up.
bool HasKeyboard(fltkpeer::TDisplayWindow window) {
  return window != 0 && fltkpeer::FocusedDisplayWindow() == window;
}

// The window's properties as xprop shows them.
std::string Properties(fltkpeer::TDisplayWindow window, const std::vector<std::string>& names) {
  std::vector<std::string> argv{"xprop", "-id", Id(window)};
  argv.insert(argv.end(), names.begin(), names.end());
  return RunOnDisplay(argv);
}

// The second and third numbers of the window's Motif hints: its functions and decorations (-1
// each when it has none).
std::pair<long, long> MotifHints(fltkpeer::TDisplayWindow window) {
  const std::string shown = Properties(window, {"_MOTIF_WM_HINTS"});
  long flags = 0, functions = -1, decorations = -1;
  const size_t at = shown.find("= ");
  if (at == std::string::npos ||
      std::sscanf(shown.c_str() + at + 2, "%li, %li, %li", &flags, &functions, &decorations) != 3)
    return {-1, -1};
  return {functions, decorations};
}

// What the desktop's clipboard holds, read by xclip as another program would ("" when nothing or
// no text); the loop runs meanwhile, so this program can hand over what it holds.
std::string ClipboardOnDisplay() {
  TDisplayTool xclip({"xclip", "-selection", "clipboard", "-o"});
  if (!RunUntil([&] { return xclip.Ended(); }, kStepLimitMs) || xclip.ExitCode() != 0) return "";
  return xclip.Output();
}

// The Motif functions and decorations: resize, minimise, maximise; the resize frame, minimise and
// maximise boxes.
constexpr long kFuncResize = 1 << 1, kFuncMinimize = 1 << 3, kFuncMaximize = 1 << 4;
constexpr long kFuncMove = 1 << 2, kFuncClose = 1 << 5;
constexpr long kDecorBorder = 1 << 1, kDecorResizeH = 1 << 2, kDecorTitle = 1 << 3;
constexpr long kDecorMenu = 1 << 4, kDecorMinimize = 1 << 5, kDecorMaximize = 1 << 6;

// Resized through the window manager to 1280 x 960, then maximised by a double click on its
// title bar: the window takes the size, the page control and the record grid grow with it (the
// grid drawn larger in the shot), and the manager says it is maximised.
TEST(DesktopKeys, TheMainWindowResizesAndMaximisesAndItsGridGrowsWithIt) {
  viewertest::TViewerDays days;
  days.Write(0, {Rec("pc-a", "a.xls"), Rec("pc-b", "b.xls")});
  Desktop d(days);
  ASSERT_TRUE(d.kit.Ready());
  TFrmWatch* f = d.form;
  TKStringGrid* grid = f->GrdWatch;
  const int bar = MenuBarHeight(*f->MainMenu1);
  const int gridWidth = grid->Width(), gridHeight = grid->Height();
  const int clientWidth = f->ClientWidth(), clientHeight = f->ClientHeight();
  const fltkpeer::TDisplayWindow xid = fltkpeer::DisplayWindowOf(*f);
  ASSERT_NE(xid, 0u);
  EXPECT_EQ(MotifHints(xid),
            std::make_pair(kFuncResize | kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose,
                           kDecorBorder | kDecorResizeH | kDecorTitle | kDecorMenu |
                               kDecorMinimize | kDecorMaximize));

  RunOnDisplay({"xdotool", "windowsize", Id(xid), "1280", "960"});
  ASSERT_TRUE(RunUntil([&] { return f->ClientWidth() == 1280; }, kStepLimitMs)) << f->ClientWidth();
  EXPECT_EQ(f->ClientHeight() + bar, 960);
  EXPECT_EQ(f->PagWatch->Width(), 1280);
  EXPECT_EQ(grid->Width(), gridWidth + 1280 - clientWidth);
  EXPECT_EQ(grid->Height(), gridHeight + f->ClientHeight() - clientHeight);
  TBitmap shot = Shot(f, "1280x960");
  ASSERT_EQ(shot.Width(), 1280);
  ASSERT_EQ(shot.Height(), 960);
  // The grid's lower right part, beyond the window's first size, holds the grid's own colour.
  const TRect grown = InWindow(grid, grid->ClientRect());
  EXPECT_TRUE(ColorAt(shot, grown.Right - 10, grown.Bottom - 10, grid->Color()));
  EXPECT_GT(grown.Right - 10, clientWidth);

  const TRect frame = fltkpeer::FrameExtents(xid);
  ASSERT_GT(frame.Top, 0) << "the manager frames the window";
  const TPoint top = f->ClientToScreen(Point(f->ClientWidth() / 3, -bar));
  ClickOnDisplay(Point(top.X, top.Y - frame.Top / 2), 2, 100);
  ASSERT_TRUE(RunUntil(
      [&] {
        const std::string state = Properties(xid, {"_NET_WM_STATE"});
        return state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
      },
      kStepLimitMs));
  // The whole screen but the frame (the manager may leave the borders off a maximised window).
  const TRect area = Screen->WorkAreaRect();
  ASSERT_TRUE(RunUntil(
      [&] {
        const TRect e = fltkpeer::FrameExtents(xid);
        return f->ClientWidth() == area.Width() - e.Left - e.Right &&
               f->ClientHeight() + bar == area.Height() - e.Top - e.Bottom;
      },
      kStepLimitMs))
      << f->ClientWidth() << " x " << f->ClientHeight();
  EXPECT_EQ(grid->Width(), gridWidth + f->ClientWidth() - clientWidth);
  shot = Shot(f, "maximised");
  EXPECT_EQ(shot.Width(), f->ClientWidth());
  EXPECT_TRUE(LooksDrawn(shot, f->Color()));
}

// A 95-character subject typed into its edit: the text stays whole, the edit shows its end with
// the caret after it; Home brings its start back.
TEST(DesktopKeys, ALongSubjectShowsItsEndAndTheCaretAsItIsTyped) {
  viewertest::TViewerDays days;
  Desktop d(days);
  ASSERT_TRUE(d.kit.Ready());
  d.form->PagWatch->SetActivePage(d.form->TabMail);
  ASSERT_FALSE(Shot(d.form, "mail").Empty());
  TEdit* subject = d.form->EdtSubject;
  const std::string text =
      "KELVADON USB COPY ALERT FOR EVERY PC ON THE SECOND FLOOR: SALES, DESIGN AND SUPPORT DESKS"
      " END95";
  ASSERT_EQ(text.size(), 95u);
  TTextMeasurer& measure = d.kit.App->WidgetSet().Measurer();
  const TFontData& font = subject->Font()->Data();
  ASSERT_GT(measure.TextWidth(font, text), subject->ClientWidth());
  ClickOnDisplay(CentreOnScreen(subject));
  ASSERT_TRUE(RunUntil([&] { return subject->Focused(); }, kStepLimitMs));
  RunOnDisplay({"xdotool", "type", "--delay", "10", text});
  ASSERT_TRUE(RunUntil([&] { return subject->Text() == text; }, kStepLimitMs)) << subject->Text();
  EXPECT_EQ(subject->CaretPos(), 95);
  ASSERT_GT(subject->ScrollX(), 0);
  const TBitmap shot = Shot(d.form, "subject-end");
  // The end, drawn where the text ends in the turned text, and the caret there.
  const int end = 1 - subject->ScrollX() + measure.TextWidth(font, text);
  EXPECT_LE(end, subject->ClientWidth() - 1);
  const std::string tail = "END95";
  const int tailWidth = measure.TextWidth(font, tail);
  EXPECT_TRUE(TextDrawnIn(
      shot, InWindow(subject, Rect(end - tailWidth - 3, 0, end + 1, subject->ClientHeight())), tail,
      font, clWindow));
  const TPoint caret = subject->ClientToWindow(Point(end, subject->ClientHeight() / 2));
  EXPECT_TRUE(ColorAt(shot, caret.X, caret.Y, clWindowText));

  Keys({"Home"});
  ASSERT_TRUE(RunUntil([&] { return subject->CaretPos() == 0; }, kStepLimitMs));
  EXPECT_EQ(subject->ScrollX(), 0);
  const std::string head = "KELVADON USB";
  EXPECT_TRUE(TextDrawnIn(Shot(d.form, "subject-start"), InWindow(subject, subject->ClientRect()),
                          head, font, clWindow));
}

// Part of the recipients selected with Shift and the arrows, copied with Ctrl+C: another program
// reads it from the clipboard; Ctrl+V puts it into the sender's edit. A Japanese text another
// program offers comes into an edit as it is, and copied back it reads the same there.
TEST(DesktopKeys, TextIsCopiedAndPastedThroughTheDesktopsClipboard) {
  viewertest::TViewerDays days;
  Desktop d(days);
  ASSERT_TRUE(d.kit.Ready());
  TFrmWatch* f = d.form;
  f->PagWatch->SetActivePage(f->TamMailEnv);
  f->EdtToMail->SetText("alice@example.com,bob@example.com,carol@example.com");
  ASSERT_FALSE(Shot(f, "mailenv").Empty());
  ClickOnDisplay(CentreOnScreen(f->EdtToMail));
  ASSERT_TRUE(RunUntil([&] { return f->EdtToMail->Focused(); }, kStepLimitMs));
  std::vector<std::string> keys{"End"};
  keys.insert(keys.end(), 17, "shift+Left");
  Keys(keys);
  ASSERT_TRUE(
      RunUntil([&] { return f->EdtToMail->SelText() == "carol@example.com"; }, kStepLimitMs))
      << f->EdtToMail->SelText();
  Keys({"ctrl+c"});
  EXPECT_TRUE(RunUntil([&] { return ClipboardOnDisplay() == "carol@example.com"; }, kStepLimitMs));

  ClickOnDisplay(CentreOnScreen(f->EdtFromMail));
  ASSERT_TRUE(RunUntil([&] { return f->EdtFromMail->Focused(); }, kStepLimitMs));
  Keys({"ctrl+v"});
  EXPECT_TRUE(RunUntil([&] { return f->EdtFromMail->Text() == "carol@example.com"; }, kStepLimitMs))
      << f->EdtFromMail->Text();

  // "日本語の件名" from another program, which holds the clipboard until it is taken from it.
  const std::string utf8 =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D";
  const std::string cp932 = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8c\x8f\x96\xbc";
  TDisplayTool offer({"xclip", "-quiet", "-selection", "clipboard", "-i"}, utf8);
  ASSERT_TRUE(RunUntil([&] { return ClipboardOnDisplay() == utf8; }, kStepLimitMs));
  ClickOnDisplay(CentreOnScreen(f->EdtSmtpServer));
  ASSERT_TRUE(RunUntil([&] { return f->EdtSmtpServer->Focused(); }, kStepLimitMs));
  Keys({"ctrl+v"});
  EXPECT_TRUE(RunUntil([&] { return f->EdtSmtpServer->Text() == cp932; }, kStepLimitMs));
  Keys({"shift+Home", "ctrl+c"});
  EXPECT_TRUE(RunUntil([&] { return ClipboardOnDisplay() == utf8 && offer.Ended(); }, kStepLimitMs))
      << "the other program still holds the clipboard";
  EXPECT_FALSE(Shot(f, "pasted").Empty());
}

// Alt+H and "a" choose "バージョン(&A)" of the help menu (an item with a picture), which shows the
// version window; F10, Right, Down and Enter reach the same item through the file menu.
TEST(DesktopKeys, TheMenusOpenAndChooseByKeyboard) {
  viewertest::TViewerDays days;
  Desktop d(days);
  ASSERT_TRUE(d.kit.Ready());
  d.form->SetFocus();
  ASSERT_TRUE(RunUntil([&] { return Screen->ActiveForm() == d.form; }, kStepLimitMs));
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"alt+h", "a"},
        std::vector<std::string>{"F10", "Right", "Down", "Return"}}) {
    // The main window has the keyboard again once the version window has gone.
    ASSERT_TRUE(
        RunUntil([&] { return HasKeyboard(fltkpeer::DisplayWindowOf(*d.form)); }, kStepLimitMs))
        << keys[0];
    bool shown = false;
    // The version window shows inside the key's handler; a click on its picture closes it.
    TTimer close(d.form);
    close.SetInterval(20);
    close.OnTimer = [&](rtl::TObject*) {
      if (!d.version->Visible() || Shot(d.version, "version").Empty()) return;
      close.SetEnabled(false);
      shown = true;
      ClickOnDisplay(CentreOnScreen(d.version->Image1));
    };
    Keys(keys);
    EXPECT_TRUE(RunUntil([&] { return shown && !d.version->Visible(); }, kStepLimitMs)) << keys[0];
  }
}

// The details window, shown modally, is a dialog of the main window to the window manager:
// neither minimise nor maximise nor a resize frame among its Motif functions and boxes, and the
// manager offers it no maximising or resizing. A minimise the manager offers anyway (as openbox
// does for every window) leaves the main window, and the details window over it, on the screen.
// A message box has a close box alone.
TEST(DesktopKeys, TheDetailsWindowAndTheMessageBoxesAreDialogsThatStayOnTheScreen) {
  viewertest::TViewerDays days;
  days.Write(0, {Rec("pc-a", "a.xls")});
  Desktop d(days);
  ASSERT_TRUE(d.kit.Ready());
  d.form->GrdWatch->SetCurrentRow(0);
  const fltkpeer::TDisplayWindow main = fltkpeer::DisplayWindowOf(*d.form);
  bool looked = false;
  TTimer step(d.syosai);
  step.SetInterval(10);
  step.OnTimer = [&](rtl::TObject*) {
    step.SetEnabled(false);
    if (!Shot(d.syosai, "details").Empty()) {
      looked = true;
      const fltkpeer::TDisplayWindow xid = fltkpeer::DisplayWindowOf(*d.syosai);
      const std::string shown =
          Properties(xid, {"_NET_WM_WINDOW_TYPE", "_NET_WM_ALLOWED_ACTIONS", "WM_TRANSIENT_FOR"});
      EXPECT_NE(shown.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << shown;
      EXPECT_NE(shown.find("window id # " + Id(main)), std::string::npos) << shown;
      for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                 "_NET_WM_ACTION_RESIZE"})
        EXPECT_EQ(shown.find(action), std::string::npos) << action;
      EXPECT_EQ(MotifHints(xid),
                std::make_pair(kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu));
      if (shown.find("_NET_WM_ACTION_MINIMIZE") != std::string::npos) {
        fltkpeer::TMapWatch details(xid);
        RunOnDisplay({"xdotool", "windowminimize", Id(xid)});
        EXPECT_TRUE(RunUntil([&] { return details.Unmapped(); }, kStepLimitMs));
        EXPECT_TRUE(RunUntil(
            [&] {
              return fltkpeer::DisplayWindowViewable(main) && fltkpeer::DisplayWindowViewable(xid);
            },
            kStepLimitMs))
            << "the screen stays empty";
      }
    }
    d.syosai->SetModalResult(mrOk);
  };
  step.SetEnabled(true);
  d.syosai->ShowModal();
  EXPECT_TRUE(looked);

  // A message box: the topmost window the manager holds while it is up, which has the keyboard.
  std::pair<long, long> boxHints;
  TTimer box(d.form);
  box.SetInterval(20);
  box.OnTimer = [&](rtl::TObject*) {
    const std::vector<fltkpeer::TDisplayWindow> stacking = fltkpeer::ManagedStacking();
    if (stacking.empty() || stacking.back() == main || !HasKeyboard(stacking.back())) return;
    box.SetEnabled(false);
    boxHints = MotifHints(stacking.back());
    Keys({"Return"});
  };
  box.SetEnabled(true);
  EXPECT_EQ(d.kit.App->MessageBox("No sender address is set.", "", MB_OK), IDOK);
  EXPECT_EQ(boxHints,
            std::make_pair(kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu));
}

}  // namespace
