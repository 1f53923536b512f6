/*
 * Gives tests a paint device that records primitives, headless windows, scripted message boxes and
 * menus, and input that enters through a form's peer target as a display peer's would. Each
 * THeadlessWindow adds itself to its widget set's Windows list when built and takes itself out
 * when destroyed. WindowAt and ClickAt read that list and the stacking numbers the widget set
 * hands out. Box and menu scripts are queued by the test and used up front first, one for each box
 * or menu the code under test opens. Paint and the input helpers find the control's form with
 * GetParentForm, so the control must lie on a form.
 */
#include "platform/ui/testkit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/core/menus.h"
#include "rtl/files.h"

namespace uitest {

// ---- recording ----

void TRecordingDevice::SetTarget(const TControl* control, TPoint, const TRect& clip) {
  // The origin is not kept, so ops stay in the client coordinates the control drew them in. The
  // clip is kept for Add to filter against.
  control_ = control;
  clip_ = clip;
}

namespace {

// Builds an op with the fields every primitive shares; the callers fill in points, text and font.
TPaintOp MakeOp(TPaintOp::Kind kind, const TRect& rect, TColor color = clNone,
                TColor outline = clNone) {
  TPaintOp op;
  op.kind = kind;
  op.rect = rect;
  op.color = color;
  op.outline = outline;
  return op;
}

}  // namespace

void TRecordingDevice::Add(TPaintOp op) {
  // Drops an op whose box lies wholly outside the clip. An empty box is always kept. For example,
  // with clip {0,0,100,100}, a fill of {150,0,160,10} is dropped and a fill of {90,0,160,10} is
  // kept whole.
  if (IntersectRect(op.rect, clip_).IsEmpty() && !op.rect.IsEmpty()) return;
  // Tags the op with the control from the last SetTarget, which is what Texts and OpsOf filter on.
  op.control = control_;
  Ops.push_back(std::move(op));
}

void TRecordingDevice::FillRect(const TRect& rect, TColor color) {
  Add(MakeOp(TPaintOp::Fill, rect, color));
}

void TRecordingDevice::Line(TPoint from, TPoint to, TColor color, int, TPenStyle) {
  // The bounds run one pixel past the larger coordinates, so a line from (2,5) to (8,5) gets
  // {2,5,9,6}. Even a one-point line has a non-empty box that the clip test can judge.
  TRect r{std::min(from.X, to.X), std::min(from.Y, to.Y), std::max(from.X, to.X) + 1,
          std::max(from.Y, to.Y) + 1};
  TPaintOp op = MakeOp(TPaintOp::Line, r, color);
  op.points = {from, to};
  Add(std::move(op));
}

void TRecordingDevice::Polygon(const std::vector<TPoint>& points, TColor fill, TColor outline) {
  // Grows a box from the first point, so points must not be empty. Each point widens it to include
  // that pixel.
  TRect r{points[0].X, points[0].Y, points[0].X + 1, points[0].Y + 1};
  for (TPoint p : points)
    r = TRect{std::min(r.Left, p.X), std::min(r.Top, p.Y), std::max(r.Right, p.X + 1),
              std::max(r.Bottom, p.Y + 1)};
  TPaintOp op = MakeOp(TPaintOp::Polygon, r, fill, outline);
  op.points = points;
  Add(std::move(op));
}

void TRecordingDevice::Text(int x, int y, std::string_view text, const TFontData& font) {
  // The box comes from the fixed metrics: "abc" at (10,4) gets width 3 × 6 = 18 and height 12.
  TPaintOp op =
      MakeOp(TPaintOp::Text, Bounds(x, y, kCharWidth * static_cast<int>(text.size()), kLineHeight),
             font.Color);
  op.text = std::string(text);
  op.font = font;
  Add(std::move(op));
}

void TRecordingDevice::FocusRect(const TRect& rect) {
  Add(MakeOp(TPaintOp::FocusRect, rect));
}

void TRecordingDevice::Bitmap(int x, int y, const TBitmap& bitmap) {
  // Only the bitmap's box is recorded, not its pixels.
  Add(MakeOp(TPaintOp::Bitmap, Bounds(x, y, bitmap.Width(), bitmap.Height())));
}

// A null control matches every op.
std::vector<std::string> TRecordingDevice::Texts(const TControl* control) const {
  std::vector<std::string> out;
  for (const TPaintOp& op : Ops)
    if (op.kind == TPaintOp::Text && (!control || op.control == control)) out.push_back(op.text);
  return out;
}

// Compares control exactly, so a null control selects only the ops drawn with no control set.
std::vector<TPaintOp> TRecordingDevice::OpsOf(const TControl* control) const {
  std::vector<TPaintOp> out;
  for (const TPaintOp& op : Ops)
    if (op.control == control) out.push_back(op);
  return out;
}

// ---- windows and boxes ----

THeadlessWindow::THeadlessWindow(THeadlessWidgetSet* owner, TPeerTarget& target,
                                 const TWindowStyle& style)
    : Target(target), Style(style), owner_(owner) {
  // The list does not own the window. The destructor removes the pointer, so the list never names
  // a destroyed window.
  owner_->Windows.push_back(this);
}

THeadlessWindow::~THeadlessWindow() {
  auto& w = owner_->Windows;
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

void THeadlessWindow::SetVisible(bool visible) {
  // Only a change from hidden to shown takes a new stacking number, so showing a visible window
  // again does not raise it. Activate always raises it.
  if (visible && !Visible) Stacking = owner_->NextStacking();
  Visible = visible;
}

void THeadlessWindow::Activate() {
  ++Activations;
  Stacking = owner_->NextStacking();
}

namespace {

class ScriptedBox : public TBoxPeer {
 public:
  // The wait limit is measured from when the box is made.
  ScriptedBox(int answer, std::function<bool()> until)
      : answer_(answer), until_(std::move(until)), start_(GetTickCount()) {}
  int Result() override {
    // While the condition is false and kBoxWaitLimitMs has not passed, Result answers 0. Once the
    // limit has passed, each call reports a failure and gives the scripted answer anyway.
    if (until_ && !until_()) {
      if (TickElapsed(start_, GetTickCount()) <= kBoxWaitLimitMs) return 0;
      ADD_FAILURE() << "a message box waited in vain for its condition";
    }
    return answer_;
  }

 private:
  int answer_;
  std::function<bool()> until_;
  DWORD start_;
};

}  // namespace

std::unique_ptr<TWindowPeer> THeadlessWidgetSet::CreateWindowPeer(TPeerTarget& target,
                                                                  const TWindowStyle& style) {
  return std::make_unique<THeadlessWindow>(this, target, style);
}

std::unique_ptr<TBoxPeer> THeadlessWidgetSet::CreateMessageBox(const TMessageBoxRequest& request) {
  // Every request is kept in Shown, expected or not, before any check.
  Shown.push_back(request);
  if (expected_.empty()) {
    ADD_FAILURE() << "unexpected message box: \"" << request.Text << "\"";
    // An unexpected box answers with the request's own CloseResult and has no condition, so it
    // closes at once.
    return std::make_unique<ScriptedBox>(request.CloseResult, nullptr);
  }
  TBoxScript script = std::move(expected_.front());
  expected_.pop_front();
  EXPECT_EQ(request.Text, script.Text);
  // Captions are compared only when the script lists some, in order.
  if (!script.Buttons.empty()) {
    std::vector<std::string> captions;
    for (const TBoxButton& b : request.Buttons)
      captions.push_back(b.Caption);
    EXPECT_EQ(captions, script.Buttons) << "buttons of the box \"" << request.Text << "\"";
  }
  return std::make_unique<ScriptedBox>(script.Answer, std::move(script.Until));
}

void THeadlessWidgetSet::WaitForEvents(DWORD ms) {
  // Caps each wait, so that 1000 ms becomes 50 ms. The caller's loop then looks at its condition
  // again.
  MsgWait(std::min(ms, kIdleSliceMs));
}

void THeadlessWidgetSet::PasteClipboardText(TPeerTarget& target) {
  // With an empty clipboard nothing is typed.
  if (!Clipboard.empty()) target.PeerText(Clipboard);
}

THeadlessWidgetSet::TMenuBarTrack THeadlessWidgetSet::TrackMenu(TMenuItem& parent, TPoint p,
                                                                bool fromBar) {
  // Records every menu shown, even when no script is left.
  MenusShown.push_back(&parent);
  MenuPoints.push_back(p);
  // With no script left, the empty track means the menu was dismissed.
  if (menuScripts_.empty()) return {};
  const TMenuScript script = menuScripts_.front();
  menuScripts_.pop_front();
  // A choice script ends the menu with step 0.
  if (!script.ByKeys) return TMenuBarTrack{script.Choice, 0};
  for (WORD key : script.Keys) {
    // Escape ends the walk as a dismissal. Keys whose action is empty are skipped, and the first
    // key with a non-empty action decides.
    if (key == VK_ESCAPE) break;
    const TMenuKeyAction action = MenuKeyAction(parent, key, {}, fromBar);
    if (!action.Empty()) return TMenuBarTrack{action.Chosen, action.Step};
  }
  return {};
}

TMenuItem* THeadlessWidgetSet::TrackPopupMenu(TMenuItem& parent, TPoint p) {
  return TrackMenu(parent, p, false).Chosen;
}

THeadlessWidgetSet::TMenuBarTrack THeadlessWidgetSet::TrackMenuBarMenu(TMenuItem& parent,
                                                                       TPoint p) {
  return TrackMenu(parent, p, true);
}

THeadlessWindow* THeadlessWidgetSet::WindowAt(TPoint p) const {
  THeadlessWindow* top = nullptr;
  // A popup lies above any non-popup whatever the stacking numbers. Among windows of the same
  // sort, the higher stacking number is above.
  auto above = [](const THeadlessWindow* a, const THeadlessWindow* b) {
    const bool popupA = a->Style.Kind == TWindowKind::Popup;
    const bool popupB = b->Style.Kind == TWindowKind::Popup;
    return popupA != popupB ? popupA : a->Stacking > b->Stacking;
  };
  // The comparison is strict, so among windows that tie, the first one in Windows wins.
  for (THeadlessWindow* w : Windows)
    if (w->Visible && !w->Style.MouseTransparent && w->Bounds.Contains(p) &&
        (!top || above(w, top)))
      top = w;
  return top;
}

// ---- input ----

THeadlessWindow* WindowOf(TCustomForm* form) {
  // Returns null for a null form and for a form whose peer is not headless.
  return form ? dynamic_cast<THeadlessWindow*>(form->WindowPeer()) : nullptr;
}

namespace {

TPeerTarget& TargetOf(TControl* control) {
  TCustomForm* form = GetParentForm(control);
  // Input and painting go to the form's target, so a control with no form cannot take them.
  if (!form) throw std::logic_error("the control lies on no form");
  return form->PeerTarget();
}

}  // namespace

std::unique_ptr<TRecordingDevice> Paint(TControl* control) {
  auto device = std::make_unique<TRecordingDevice>();
  TCustomForm* form = GetParentForm(control);
  // A clip of 1 << 20 pixels each way covers any window. Clearing Invalid afterwards lets a test
  // see whether a later change invalidates again.
  TargetOf(control).PeerPaint(*device, TRect{0, 0, 1 << 20, 1 << 20});
  if (THeadlessWindow* w = WindowOf(form)) w->Invalid = false;
  return device;
}

void Press(TControl* control, int x, int y, TMouseButton button, TShiftState shift) {
  // The target takes window coordinates, so the client point is converted through the control.
  TargetOf(control).PeerMouseDown(button, shift, control->ClientToWindow(Point(x, y)));
}

void Move(TControl* control, int x, int y, TShiftState shift) {
  TargetOf(control).PeerMouseMove(shift, control->ClientToWindow(Point(x, y)));
}

void Release(TControl* control, int x, int y, TMouseButton button, TShiftState shift) {
  TargetOf(control).PeerMouseUp(button, shift, control->ClientToWindow(Point(x, y)));
}

void Click(TControl* control, int x, int y, TMouseButton button) {
  Press(control, x, y, button);
  Release(control, x, y, button);
}

void DblClick(TControl* control, int x, int y) {
  Click(control, x, y);
  // The second press carries ssDouble, as a display peer reports a double click after an ordinary
  // click.
  Press(control, x, y, mbLeft, TShiftState{ssLeft, ssDouble});
  Release(control, x, y);
}

THeadlessWindow* ClickAt(THeadlessWidgetSet& widgetSet, TPoint p) {
  THeadlessWindow* w = widgetSet.WindowAt(p);
  if (!w) return nullptr;
  // Converts from screen to window coordinates: for a window whose Bounds start at (100,50), p
  // (130,70) gives (30,20).
  const TPoint q{p.X - w->Bounds.Left, p.Y - w->Bounds.Top};
  w->Target.PeerMouseDown(mbLeft, TShiftState{ssLeft}, q);
  // The press may have taken the window away.
  const auto& live = widgetSet.Windows;
  // When the press destroyed the window, its destructor took it out of Windows. No release is then
  // delivered, and the returned pointer must not be dereferenced.
  if (std::find(live.begin(), live.end(), w) == live.end()) return w;
  w->Target.PeerMouseUp(mbLeft, TShiftState{}, q);
  return w;
}

void Wheel(TControl* control, int x, int y, int delta, TShiftState shift) {
  TargetOf(control).PeerMouseWheel(shift, delta, control->ClientToWindow(Point(x, y)));
}

TPoint ScrollBarPoint(TControl* control, TScrollBarKind kind, TScrollBarPart part) {
  // A control with no scroll bars, or a part with an empty rect, is treated as not showing.
  const TControlScrollBars* bars = control->ControlScrollBars();
  const TRect r = bars ? bars->PartRect(kind, part) : TRect{};
  if (r.IsEmpty()) throw std::logic_error("the control shows no such scroll bar part");
  // The centre of the part: {200,10,216,30} gives (208,20).
  return Point(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
}

void ClickScrollBar(TControl* control, TScrollBarKind kind, TScrollBarPart part) {
  const TPoint p = ScrollBarPoint(control, kind, part);
  Click(control, p.X, p.Y);
}

void DragThumb(TControl* control, TScrollBarKind kind, int distance) {
  const TPoint p = ScrollBarPoint(control, kind, spThumb);
  // A vertical bar moves along Y and a horizontal bar along X. A negative distance moves up or
  // left.
  const TPoint to = kind == sbVertical ? Point(p.X, p.Y + distance) : Point(p.X + distance, p.Y);
  Press(control, p.X, p.Y);
  // The move carries ssLeft because the button is still held.
  Move(control, to.X, to.Y, TShiftState{ssLeft});
  Release(control, to.X, to.Y);
}

void KeyDown(TControl* control, WORD key, TShiftState shift) {
  TargetOf(control).PeerKeyDown(key, shift);
}

void KeyUp(TControl* control, WORD key, TShiftState shift) {
  TargetOf(control).PeerKeyUp(key, shift);
}

void Key(TControl* control, WORD key, TShiftState shift) {
  KeyDown(control, key, shift);
  KeyUp(control, key, shift);
}

void Type(TControl* control, const std::string& text) {
  TargetOf(control).PeerText(text);
}

void FireTimer(TTimer& timer) {
  // Calls the handler directly, and only when the timer is enabled, has a non-zero interval and
  // has a handler.
  if (timer.Enabled() && timer.Interval() != 0 && timer.OnTimer) timer.OnTimer(&timer);
}

int Pump(int limit) {
  int total = 0;
  // Each round dispatches whatever is pending. The loop stops at the first round that dispatches
  // nothing, and limit bounds handlers that keep posting.
  for (int i = 0; i < limit; ++i) {
    int n = Application->DispatchPending();
    if (n == 0) break;
    total += n;
  }
  return total;
}

ScopedProgramDir::ScopedProgramDir(const std::string& dir) {
  rtl::SetProgramDir(dir);
}

ScopedProgramDir::~ScopedProgramDir() {
  // Does not restore any earlier directory; it always passes an empty string.
  rtl::SetProgramDir("");
}

}  // namespace uitest
