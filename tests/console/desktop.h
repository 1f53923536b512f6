// What the desktop tests stand on (Xvfb with openbox, real input through the display server):
// the console's main window, details window and version window as the program makes them,
// without the hand-over of the first show, the main window shown and drawn. Threads: the test's
// thread, which is the GUI thread.
#pragma once

#include <gtest/gtest.h>

#include "console/frmsyosai.h"
#include "console/frmversion.h"
#include "console/frmwatch.h"
#include "platform/ui/testkit/gui/gui.h"
#include "tests/console/viewer_days.h"

namespace desktoptest {

struct Desktop {
  uitest::gui::TGuiApp kit;
  TFrmWatch* form = nullptr;
  TFrmSyosai* syosai = nullptr;
  TFrmVersion* version = nullptr;
  explicit Desktop(const viewertest::TViewerDays&) {
    if (!kit.Ready()) return;
    kit.App->CreateForm(form);
    kit.App->CreateForm(syosai);
    kit.App->CreateForm(version);
    form->OnShow = nullptr;
    form->OnCloseQuery = nullptr;
    form->InitSettingsPage();
    EXPECT_FALSE(uitest::gui::Shot(form, "main").Empty());
  }
};

// The centre of control's client area on the screen.
inline TPoint CentreOnScreen(const TControl* control) {
  return control->ClientToScreen(Point(control->ClientWidth() / 2, control->ClientHeight() / 2));
}

}  // namespace desktoptest
