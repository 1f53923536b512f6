#include "platform/ui/core/hintwindow.h"

#include <algorithm>

#include "platform/ui/core/application.h"
#include "platform/ui/core/drawtext.h"
#include "rtl/cp932.h"

namespace {
// The hint's offset below the pointer.
constexpr int kHintOffsetY = 20;
}  // namespace

THintWindow::THintWindow(rtl::TComponent* owner) : TCustomForm(owner) {
  SetBorderStyle(bsNone);
  SetPopup(true);
  // A press meant for what lies under the hint reaches it.
  SetMouseTransparent(true);
  SetColor(clInfoBk);
  SetUiFont(*Font());
  AfterConstruction();
}

TRect THintWindow::CalcHintRect(int maxWidth, const std::string& hint) const {
  TCanvas measure;
  measure.SetFont(*Font());
  TRect r{0, 0, maxWidth, 0};
  DrawText(&measure, hint, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return TRect{0, 0, r.Right + 6, r.Bottom + 2};
}

std::string THintWindow::FitHint(int maxWidth, int maxHeight, const std::string& hint) const {
  TCanvas measure;
  measure.SetFont(*Font());
  const int lineHeight = std::max(1, measure.TextHeight("Wg"));
  // The frame's rows, as CalcHintRect adds them.
  size_t lines = static_cast<size_t>(std::max(1, (maxHeight - 2) / lineHeight));
  // Paragraph by paragraph, as DrawText breaks them: at CR LF, CR or LF.
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < hint.size() && hint[end] != '\r' && hint[end] != '\n')
      end += rtl::CharLength(hint, end);
    const std::string_view paragraph = std::string_view(hint).substr(start, end - start);
    const std::vector<TTextSpan> spans = WrapSpans(measure, paragraph, maxWidth, lines);
    if (spans.size() >= lines) {
      const size_t cut = start + spans.back().End;
      // Whatever follows the last line kept, a break or the rest of the paragraph, goes.
      return cut < end || end < hint.size() ? hint.substr(0, cut) : hint;
    }
    lines -= spans.size();
    if (end >= hint.size()) return hint;
    start = end + (hint[end] == '\r' && end + 1 < hint.size() && hint[end + 1] == '\n' ? 2 : 1);
  }
}

void THintWindow::ActivateHint(const TRect& rect, const std::string& hint) {
  SetCaption(hint);
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  Show();
  Invalidate();
}

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  Frame3D(*c, r, clWindowFrame, clWindowFrame, 1);
  c->Font()->SetColor(clInfoText);
  r = r.Inflate(-2, 0);
  DrawText(c, Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
}

THintController::THintController(rtl::TComponent* owner)
    : window_(new THintWindow(owner)),
      showTimer_(new TTimer(owner)),
      hideTimer_(new TTimer(owner)) {
  showTimer_->SetEnabled(false);
  hideTimer_->SetEnabled(false);
  showTimer_->OnTimer = [this](rtl::TObject*) { ShowHintNow(); };
  hideTimer_->OnTimer = [this](rtl::TObject*) { Cancel(); };
}

THintController::~THintController() {
  delete showTimer_;
  delete hideTimer_;
  delete window_;
}

void THintController::MouseOver(TControl* control, TPoint p) {
  point_ = p;
  if (control == control_) return;
  Cancel();
  if (!control || !Application || !Application->ShowHint || !control->ShowHint() ||
      control->ShortHint().empty())
    return;
  control_ = control;
  showTimer_->SetInterval(static_cast<UINT>(Application->HintPause));
  showTimer_->SetEnabled(true);
}

void THintController::Cancel() {
  showTimer_->SetEnabled(false);
  hideTimer_->SetEnabled(false);
  control_ = nullptr;
  if (window_->Visible()) window_->ReleaseHandle();
}

void THintController::Forget(TControl* control) {
  for (TControl* c = control_; c; c = c->Parent())
    if (c == control) {
      Cancel();
      return;
    }
}

void THintController::ShowHintNow() {
  showTimer_->SetEnabled(false);
  if (!control_) return;
  // As wide as the screen allows before its lines break (a cut value's hint holds it on one
  // line), moved left where it would reach past the screen's right edge. Below the pointer
  // where it fits there, else on the side with more room, and cut after the last line that
  // room holds: it never covers the pointer, so its showing never moves the pointer off the
  // control.
  const TRect area = Screen->WorkAreaRect();
  const std::string hint = control_->ShortHint();
  const int below = area.Bottom - (point_.Y + kHintOffsetY), above = point_.Y - area.Top;
  std::string text = window_->FitHint(area.Width(), below, hint);
  TRect r = window_->CalcHintRect(area.Width(), text);
  const bool under = (text.size() == hint.size() && r.Height() <= below) || below >= above;
  if (!under) {
    text = window_->FitHint(area.Width(), above, hint);
    r = window_->CalcHintRect(area.Width(), text);
  }
  r = r.Offset(point_.X, under ? point_.Y + kHintOffsetY : point_.Y - r.Height());
  r = r.Offset(std::max(area.Left - r.Left, std::min(0, area.Right - r.Right)), 0);
  window_->ActivateHint(r, text);
  hideTimer_->SetInterval(static_cast<UINT>(Application->HintHidePause));
  hideTimer_->SetEnabled(true);
}
