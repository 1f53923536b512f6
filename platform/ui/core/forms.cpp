/*
 * Implements a top-level form that owns a native window peer and relays the peer's paint, mouse,
 * key, move, size and activation callbacks into its control tree. Target receives those callbacks,
 * runs each through Guarded and forwards it to the Route methods. Those methods keep the shared
 * state: capture_, the control pressed until release; hover_, the control under the mouse; and
 * activeControl_, the control that has the keys. Form bounds include the frame and caption, while
 * the peer's rectangle starts at the menu bar. NonClientInsets and PlacePeer convert between the
 * two. Showing creates the peer. Close and ShowModal run the close-query and close-action
 * sequence.
 */
#include "platform/ui/core/forms.h"

#include <algorithm>

#include "platform/ui/core/application.h"
#include "platform/ui/core/menus.h"
#include "platform/ui/core/scrollbar.h"
#include "platform/ui/core/stdctrls.h"

namespace {

// Closes the open drop-down list when it drops from a control of form.
void CloseDropDownOf(const TCustomForm* form) {
  // Only a list that belongs to this form is closed, so other forms' lists are unaffected.
  if (Screen && Screen->DropDownControl() && GetParentForm(Screen->DropDownControl()) == form)
    Screen->CloseDropDown();
}

}  // namespace

// The peer's entry points, each guarded: a handler's exception is shown, never passed to the peer.
class TCustomForm::Target : public TPeerTarget {
 public:
  // The form owns its Target through target_, so form_ stays valid for the Target's lifetime.
  explicit Target(TCustomForm* form) : form_(form) {}

  void PeerPaint(TPaintDevice& device, const TRect& update) override {
    form_->Guarded([&] {
      if (form_->menu_ && form_->MenuHeight() > 0) {
        TCanvas canvas;
        TRect bar{0, 0, form_->ClientWidth(), form_->MenuHeight()};
        canvas.BeginPaint(&device, form_, TPoint{}, IntersectRect(update, bar));
        PaintMenuBar(canvas, *form_->menu_, bar);
        canvas.EndPaint();
      }
      // The peer holds no frame or caption, so the offset removes them. With frame 4, caption 18
      // and menu 20, NonClientInsets().Top is 42 and the offset is (-4, -18).
      form_->PaintTo(device,
                     TPoint{-form_->NonClientInsets().Left,
                            form_->MenuHeight() - form_->NonClientInsets().Top},
                     update);
    });
  }
  void PeerMouseDown(TMouseButton button, TShiftState shift, TPoint p) override {
    form_->Guarded([&] { form_->RouteMouseDown(button, shift, p); });
  }
  void PeerMouseMove(TShiftState shift, TPoint p) override {
    form_->Guarded([&] { form_->RouteMouseMove(shift, p); });
  }
  void PeerMouseUp(TMouseButton button, TShiftState shift, TPoint p) override {
    form_->Guarded([&] { form_->RouteMouseUp(button, shift, p); });
  }
  // The wheel goes to the control under the pointer, whether or not it is enabled and whatever
  // holds the capture.
  void PeerMouseWheel(TShiftState shift, int delta, TPoint p) override {
    form_->Guarded([&] {
      TControl* c = form_->ControlAtPos(form_->WindowToClient(p));
      c->DispatchMouseWheel(shift, delta, c->WindowToClient(p));
    });
  }
  void PeerMouseLeave() override {
    form_->Guarded([&] {
      form_->SetHover(nullptr);
      if (Application && Application->HintsIfAny()) Application->HintsIfAny()->Cancel();
    });
  }
  void PeerKeyDown(WORD key, TShiftState shift) override {
    form_->Guarded([&] { form_->RouteKeyDown(key, shift); });
  }
  void PeerKeyUp(WORD key, TShiftState shift) override {
    form_->Guarded([&] { form_->RouteKeyUp(key, shift); });
  }
  void PeerText(const std::string& text) override {
    form_->Guarded([&] { form_->RouteText(text); });
  }
  void PeerClose() override {
    form_->Guarded([&] { form_->Close(); });
  }
  void PeerResized(int width, int height) override {
    form_->Guarded([&] {
      TRect ins = form_->NonClientInsets();
      // The peer reports its client size plus the menu bar. Adding the frame gives the form size:
      // with insets {4, 42, 4, 4} and menu 20, a 300 by 220 peer makes a 308 by 246 form.
      form_->SetBounds(form_->Left(), form_->Top(), width + ins.Left + ins.Right,
                       height - form_->MenuHeight() + ins.Top + ins.Bottom);
    });
  }
  void PeerMoved(TPoint screenPos) override {
    CloseDropDownOf(form_);
    TRect ins = form_->NonClientInsets();
    // The peer window starts at the menu bar, inside the frame.
    form_->TControl::SetBounds(screenPos.X - ins.Left,
                               screenPos.Y - (ins.Top - form_->MenuHeight()), form_->Width(),
                               form_->Height());
  }
  void PeerActivated(bool active) override {
    // On deactivation the form's drop-down closes before the active form is cleared and
    // OnDeactivate runs.
    form_->Guarded([&] {
      if (!active) CloseDropDownOf(form_);
      if (Screen) Screen->SetActiveForm(active ? form_ : nullptr);
      if (active && form_->OnActivate) form_->OnActivate(form_);
      if (!active && form_->OnDeactivate) form_->OnDeactivate(form_);
    });
  }

 private:
  TCustomForm* form_;
};

TCustomForm::TCustomForm(rtl::TComponent* owner)
    : TWinControl(owner), target_(std::make_unique<Target>(this)) {
  // The form starts loading and hidden at 320 by 240, and stays so until AfterConstruction and a
  // later show.
  SetLoading(true);
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  if (Screen) Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // BeforeDestruction may already have run. Its destroyed_ flag keeps OnDestroy, the peer teardown
  // and component destruction from running twice.
  BeforeDestruction();
  if (Screen) Screen->RemoveForm(this);
}

void TCustomForm::BeforeDestruction() {
  if (destroyed_) return;
  destroyed_ = true;
  // An exception from OnDestroy is reported rather than thrown, so the peer and components are
  // still torn down.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      if (Application) Application->HandleException();
    }
  }
  peer_.reset();
  DestroyComponents();
}

template <typename Fn>
void TCustomForm::Guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    // With no Application to report it to, the exception propagates to the peer's caller.
    if (!Application) throw;
    Application->HandleException();
  }
}

void TCustomForm::AfterConstruction() {
  // Controls owned by the form get Loaded first, then the form. OnCreate runs last, when
  // everything is loaded.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->Loaded();
  Loaded();
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  TRect oldIns = NonClientInsets();
  // The client size is taken with the old insets before the style changes, so the frame grows or
  // shrinks around an unchanged client area.
  int cw = Width() - oldIns.Left - oldIns.Right, ch = Height() - oldIns.Top - oldIns.Bottom;
  borderStyle_ = value;
  // The client area keeps its size; the frame changes around it.
  SetClientWidth(cw);
  SetClientHeight(ch);
  // The window style is fixed when the peer is created, so a visible form gets a new peer in the
  // new style.
  peer_.reset();
  if (Visible()) CreatePeer();
}

void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  if (menu_) RemoveFreeNotification(menu_);
  menu_ = menu;
  // Free notification tells the form when the menu is destroyed. Realign and PlacePeer follow
  // because the menu height changes the client area and the peer's rectangle.
  if (menu_) FreeNotification(menu_);
  Realign();
  PlacePeer();
  Invalidate();
}

TRect TCustomForm::NonClientInsets() const {
  // The top inset always includes the menu bar. With bsNone the bar is the only non-client part.
  if (borderStyle_ == bsNone) return TRect{0, MenuHeight(), 0, 0};
  return TRect{kFormFrameWidth, kFormFrameWidth + kFormCaptionHeight + MenuHeight(),
               kFormFrameWidth, kFormFrameWidth};
}

int TCustomForm::MenuHeight() const {
  return menu_ ? MenuBarHeight(*menu_) : 0;
}

TPoint TCustomForm::ClientOriginInWindow() const {
  return TPoint{0, MenuHeight()};
}

TPeerTarget& TCustomForm::PeerTarget() {
  return *target_;
}

void TCustomForm::CreatePeer() {
  if (peer_ || !Application) return;
  TWindowStyle style;
  style.Kind = popup_                   ? TWindowKind::Popup
               : borderStyle_ == bsNone ? TWindowKind::Borderless
                                        : TWindowKind::Normal;
  style.MouseTransparent = popup_ && mouseTransparent_;
  style.Sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
  // A dialog or a tool window has no minimise or maximise box, whatever BorderIcons holds.
  const bool boxes = borderStyle_ == bsSingle || borderStyle_ == bsSizeable;
  style.CloseButton = BorderIcons.Contains(biSystemMenu);
  // Minimise and maximise require the close button and a bsSingle or bsSizeable border, and
  // maximise also requires a sizeable window, so bsSingle never gets one.
  style.MinimizeButton = style.CloseButton && boxes && BorderIcons.Contains(biMinimize);
  style.MaximizeButton =
      style.CloseButton && boxes && style.Sizeable && BorderIcons.Contains(biMaximize);
  style.Dialog = borderStyle_ == bsDialog;
  peer_ = Application->WidgetSet().CreateWindowPeer(*target_, style);
  peer_->SetCaption(Caption());
  PlacePeer();
}

void TCustomForm::PlacePeer() {
  if (!peer_) return;
  TRect ins = NonClientInsets();
  // The peer spans from the menu bar to the bottom of the client area. Its top is the form top
  // plus frame and caption, without the menu height.
  TRect client{Left() + ins.Left, Top() + ins.Top - MenuHeight(), Left() + Width() - ins.Right,
               Top() + Height() - ins.Bottom};
  peer_->SetBounds(client);
}

void TCustomForm::SetVisible(bool value) {
  if (value == Visible()) return;
  if (value) {
    // Placement by Position happens only on the first show. Later shows keep wherever the form was
    // moved. poScreenCenter centres on the whole screen, while the other centring positions centre
    // on the work area.
    if (!placed_ && Application) {
      placed_ = true;
      TRect area = Position == poScreenCenter ? Application->WidgetSet().ScreenRect()
                                              : Application->WidgetSet().WorkArea();
      if (Position == poScreenCenter || Position == poDesktopCenter ||
          Position == poMainFormCenter) {
        TControl::SetBounds(area.Left + (area.Width() - Width()) / 2,
                            area.Top + (area.Height() - Height()) / 2, Width(), Height());
      }
    }
    CreatePeer();
    // A modal form is made modal over its owner once its peer exists, which is on the first show
    // under ShowModal.
    if (modal_ && peer_ && Application) peer_->SetModal(true, Application->ModalOwner(this));
  } else {
    CloseDropDownOf(this);
  }
  TWinControl::SetVisible(value);
  if (peer_) {
    peer_->SetVisible(value);
    // The whole peer, menu bar included, is repainted as it appears.
    if (value) peer_->Invalidate(TRect{0, 0, ClientWidth(), ClientHeight() + MenuHeight()});
  }
  if (value) {
    if (OnShow) OnShow(this);
    // Popup forms are shown without taking activation.
    if (peer_ && !popup_) peer_->Activate();
  } else {
    if (OnHide) OnHide(this);
    if (Screen && Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
  }
}

void TCustomForm::TextChanged() {
  if (peer_) peer_->SetCaption(Caption());
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  // A move alone changes no size, so Resize does not place the window.
  PlacePeer();
}

void TCustomForm::Resize() {
  PlacePeer();
  TWinControl::Resize();
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  // A modal form does not close itself. It sets a result that the ShowModal loop sees after the
  // current message.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (closing_ || !CloseQuery()) return;
  // closing_ blocks a nested Close from OnClose. It is also cleared when OnClose throws, so later
  // closes still work.
  closing_ = true;
  TCloseAction action = caHide;
  try {
    DoClose(action);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (action == caNone) return;
  // Closing the main form ends the application whatever the action is, except caNone.
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    Hide();
    return;
  }
  if (action == caHide || action == caMinimize) Hide();
  // caFree hides the form now and defers its freeing through Release.
  if (action == caFree) {
    Hide();
    Release();
  }
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  modalResult_ = mrNone;
  modal_ = true;
  // Clears modal_ when ShowModal leaves, whether normally or by an exception.
  struct Reset {
    TCustomForm* f;
    ~Reset() { f->modal_ = false; }
  } reset{this};
  Show();
  TCloseAction action = caHide;
  for (;;) {
    // One message is handled at a time, and the result is checked after each one. After Terminate
    // the form closes with mrCancel, skipping CloseQuery and ignoring caNone.
    Application->HandleMessage();
    if (Application->Terminated() && modalResult_ == mrNone) modalResult_ = mrCancel;
    if (modalResult_ == mrNone) continue;
    if (!Application->Terminated() && !CloseQuery()) {
      modalResult_ = mrNone;
      continue;
    }
    action = caHide;
    DoClose(action);
    if (action == caNone && !Application->Terminated()) {
      modalResult_ = mrNone;
      continue;
    }
    break;
  }
  if (peer_) peer_->SetModal(false, nullptr);
  Hide();
  if (action == caFree) Release();
  return modalResult_;
}

void TCustomForm::Release() {
  // The form's address travels in LPARAM to the application window, so it is not deleted during
  // this call.
  if (Application) PostMessage(Application->Handle(), WM_USER, 0, reinterpret_cast<LPARAM>(this));
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  TWinControl* old = activeControl_;
  activeControl_ = control;
  if (old) {
    old->DispatchExit();
    old->Invalidate();
  }
  // The check is repeated because old's exit handler may have made another control active, in
  // which case control is not entered.
  if (control && activeControl_ == control) {
    control->DispatchEnter();
    control->Invalidate();
  }
}

void TCustomForm::SetFocus() {
  if (peer_ && Visible()) peer_->Activate();
}

void TCustomForm::SelectNext(bool forward) {
  // Every focusable control of the form, depth first in tab order.
  std::vector<TWinControl*> order;
  std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
    for (TWinControl* c : w->TabList()) {
      if (c->CanFocus() && c->TabStop()) order.push_back(c);
      walk(c);
    }
  };
  walk(this);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), activeControl_);
  // Moving wraps around: with 3 controls, forward from index 2 gives 0 and backward from 0 gives
  // 2. With no active control in the list, forward starts at the first and backward at the last.
  size_t n = order.size(), i;
  if (it == order.end()) {
    i = forward ? 0 : n - 1;
  } else {
    size_t at = static_cast<size_t>(it - order.begin());
    i = forward ? (at + 1) % n : (at + n - 1) % n;
  }
  order[i]->SetFocus();
}

void TCustomForm::InvalidateWindow(const TRect& windowRect) {
  if (peer_ && Visible()) peer_->Invalidate(windowRect);
}

void TCustomForm::UpdateWindow() {
  if (peer_ && Visible()) peer_->Update();
}

void TCustomForm::ControlRemoved(TControl* control) {
  // True for control itself and for anything inside it, so removing a container clears the
  // pointers to its children as well.
  auto inside = [control](const TControl* c) {
    for (; c; c = c->Parent())
      if (c == control) return true;
    return false;
  };
  if (inside(activeControl_)) activeControl_ = nullptr;
  if (inside(capture_)) capture_ = nullptr;
  if (inside(hover_)) hover_ = nullptr;
  if (Application && Application->HintsIfAny()) Application->HintsIfAny()->Forget(control);
}

void TCustomForm::Paint() {
  TWinControl::Paint();
  if (OnPaint) OnPaint(this);
}

// ---- input routing ----

namespace {

// The deepest enabled control at window point p: a disabled control's press goes nowhere.
TControl* EnabledControlAt(TCustomForm* form, TPoint p) {
  TControl* c = form->ControlAtPos(form->WindowToClient(p));
  return c && c->IsEnabled() ? c : nullptr;
}

// The visible, enabled default (or cancel) button on w, depth first.
TButton* FindButton(const TWinControl* w, bool isDefault) {
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (auto* b = dynamic_cast<TButton*>(c); b && (isDefault ? b->Default : b->Cancel)) return b;
    if (auto* child = dynamic_cast<TWinControl*>(c))
      if (TButton* b = FindButton(child, isDefault)) return b;
  }
  return nullptr;
}

}  // namespace

void TCustomForm::RouteMouseDown(TMouseButton button, TShiftState shift, TPoint p) {
  // A press anywhere but on the open drop-down list or its control closes the list first.
  const bool onMenuBar = menu_ && p.Y < MenuHeight();
  // On the menu bar no control is passed, so any open list not belonging to the bar is closed.
  if (Screen && Screen->DropDownControl() &&
      !Screen->InsideDropDown(this, onMenuBar ? nullptr : ControlAtPos(WindowToClient(p))))
    Screen->CloseDropDown();
  if (onMenuBar) {
    if (button != mbLeft) return;
    ClickMenuBar(*menu_, p.X);
    // An item with a submenu drops it down below the bar, where it was clicked.
    DropMenuBarItem(MenuBarItemAt(*menu_, p.X), p.X);
    return;
  }
  if (Application && Application->HintsIfAny()) Application->HintsIfAny()->Cancel();
  TControl* c = EnabledControlAt(this, p);
  if (!c) return;
  // A press on a control's scroll bars leaves the focus where it is (an editor keeps it).
  const TControlScrollBars* bars = c->ControlScrollBars();
  const bool onBars = bars && bars->Contains(c->WindowToClient(p));
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TakesFocus() && w->CanFocus() && !onBars)
    w->SetFocus();
  // The pressed control keeps every move and the release until the button comes up, even outside
  // its bounds.
  capture_ = c;
  c->DispatchMouseDown(button, shift, c->WindowToClient(p));
  // The context popup is only offered if the mouse-down handler left the capture on this control.
  if (button == mbRight && capture_ == c) {
    bool handled = false;
    c->DispatchContextPopup(c->WindowToClient(p), handled);
  }
}

void TCustomForm::RouteMouseMove(TShiftState shift, TPoint p) {
  // While captured, moves go only to the captured control, and hover and hints are not updated.
  if (capture_) {
    hoverPoint_ = capture_->WindowToClient(p);
    capture_->DispatchMouseMove(shift, hoverPoint_);
    if (peer_ && capture_) peer_->SetCursor(capture_->CursorOver(capture_->WindowToClient(p)));
    return;
  }
  TControl* c = EnabledControlAt(this, p);
  if (c) hoverPoint_ = c->WindowToClient(p);
  SetHover(c);
  UpdateCursor();
  // Hints are fed only by non-popup forms and not while the application is ending. Without a
  // control the window point is passed.
  if (Application && !popup_ && !Application->Ending())
    Application->Hints().MouseOver(c, c ? c->ClientToScreen(hoverPoint_) : p);
  if (c) c->DispatchMouseMove(shift, c->WindowToClient(p));
}

void TCustomForm::RouteMouseUp(TMouseButton button, TShiftState shift, TPoint p) {
  TControl* c = capture_;
  // The capture is cleared before dispatch, so the mouse-up handler already sees no capture.
  capture_ = nullptr;
  if (c) c->DispatchMouseUp(button, shift, c->WindowToClient(p));
}

void TCustomForm::SetHover(TControl* control) {
  if (control == hover_) return;
  TControl* old = hover_;
  hover_ = control;
  if (old) old->DispatchMouseLeave();
  // Enter fires only if old's leave handler left the hover on control.
  if (hover_ == control && control) control->DispatchMouseEnter();
  UpdateCursor();
}

void TCustomForm::UpdateCursor() {
  if (!peer_) return;
  // A cursor set on Screen overrides the hovered control's cursor.
  TCursor c = Screen && Screen->Cursor() != crDefault ? Screen->Cursor()
              : hover_                                ? hover_->CursorOver(hoverPoint_)
                                                      : crDefault;
  peer_->SetCursor(c);
}

void TCustomForm::DropMenuBarItem(TMenuItem* item, int x) {
  // Left and Right in a dropped menu go on to the bar's neighbouring menus.
  while (item && item->Count() > 0 && menu_ && Application) {
    const TRect ins = NonClientInsets();
    // Screen position of the item's left edge at the bottom of the menu bar, since ins.Top
    // includes the bar.
    const TPoint below{Left() + ins.Left + x, Top() + ins.Top};
    const TWidgetSet::TMenuBarTrack track = Application->WidgetSet().TrackMenuBarMenu(*item, below);
    if (track.Chosen) {
      track.Chosen->Click();
      return;
    }
    // A Step of 0 means the menu was dismissed without a choice. Otherwise the neighbouring menu
    // opens, looping until a choice or a dismissal.
    if (track.Step == 0 || !menu_) return;
    item = MenuBarNeighbour(*menu_, item, track.Step);
    x = MenuBarItemLeft(*menu_, item);
    item->Click();
  }
}

bool TCustomForm::MenuBarKey(WORD key, TShiftState shift) {
  if (!menu_ || MenuHeight() == 0) return false;
  TMenuItem* item = nullptr;
  const TMenuItem* root = menu_->Items();
  if (key == VK_F10 && shift.Empty()) {
    // The first menu of the bar (the item before it when none is: none but itself).
    if (root->Count() > 0) item = MenuBarNeighbour(*menu_, root->Items(root->Count() - 1), 1);
    if (item && item->Count() == 0) item = nullptr;
  } else if (shift == TShiftState{ssAlt} || shift == TShiftState{ssAlt, ssShift}) {
    // Only Alt or Alt+Shift with an ASCII letter or digit can pick a bar item by its accelerator.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
      item = root->FindByAccelerator(static_cast<char>(key));
  }
  if (!item) return false;
  CloseDropDownOf(this);
  if (Application && Application->HintsIfAny()) Application->HintsIfAny()->Cancel();
  item->Click();
  DropMenuBarItem(item, MenuBarItemLeft(*menu_, item));
  return true;
}

void TCustomForm::RouteKeyDown(WORD key, TShiftState shift) {
  // With KeyPreview the form sees the key first, and a false return stops it there. The active
  // control then gets the same chance.
  if (KeyPreview && !DispatchKeyDown(key, shift)) return;
  TWinControl* target = activeControl_ ? activeControl_ : this;
  if (target != this && !target->DispatchKeyDown(key, shift)) return;
  if (key == 0) return;
  // Alt with a letter of the menu bar, and F10, open its menu (unless the control took the key).
  if (MenuBarKey(key, shift)) return;
  // Navigation and the default and cancel buttons, unless the control uses the key itself.
  if (target == this || !target->WantsKey(key, shift)) {
    // Tab moves focus forward, Shift+Tab backward. With Ctrl or Alt held, the key is left alone.
    if (key == VK_TAB && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
      SelectNext(!shift.Contains(ssShift));
      return;
    }
    if ((key == VK_RETURN || key == VK_ESCAPE) && shift.Empty()) {
      // Enter clicks the default button and Escape the cancel button, searched through the whole
      // form.
      if (TButton* b = FindButton(this, key == VK_RETURN)) {
        b->Click();
        return;
      }
    }
  }
  // Enter, Backspace and Escape type their characters.
  char ch = key == VK_RETURN ? '\r' : key == VK_BACK ? '\b' : key == VK_ESCAPE ? '\x1b' : 0;
  if (ch) {
    // The form's key press handler sees the character first; a ch of 0 after it ends the routing.
    if (KeyPreview) {
      DispatchKeyPress(ch);
      if (!ch) return;
    }
    if (target != this) target->DispatchKeyPress(ch);
  }
}

void TCustomForm::RouteKeyUp(WORD key, TShiftState shift) {
  if (KeyPreview) DispatchKeyUp(key, shift);
  // Key-up follows the same preview order as key-down, but neither handler can stop the other.
  if (key && activeControl_) activeControl_->DispatchKeyUp(key, shift);
}

void TCustomForm::RouteText(const std::string& text) {
  // Typed text goes only to the active control and is dropped when there is none.
  if (activeControl_) activeControl_->DispatchText(text);
}
