/*
 * Implements image lists that store and draw bitmaps by index, page controls that show one tab
 * sheet at a time, tool bars that lay out their tool buttons in a row, and header controls whose
 * sections are sized by dragging. A sheet joins or leaves a page control only through
 * SetPageControl, which keeps the control's pages_ and active_ in step; the two classes read each
 * other's private fields as friends. Tab rectangles are measured again from the captions and font
 * on every call, and a section's position is the sum of the widths before it. The sections
 * collection repaints the header in its Update.
 */
#include "platform/ui/core/comctrls.h"

#include <algorithm>

#include "platform/ui/core/drawtext.h"

namespace {

// Room left and right of a tab's caption, and between its image and caption.
constexpr int kTabPadding = 6;
// The page frame inside the page control, below the tabs.
constexpr int kPageBorder = 4;
// How near a header section's edge the pointer starts a resize.
constexpr int kEdgeGrip = 3;

// Sets a solid brush of color before filling, and leaves the canvas brush that way for later
// drawing.
void Fill(TCanvas* c, const TRect& r, TColor color) {
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(color);
  c->FillRect(r);
}

}  // namespace

// ---- TCustomImageList ----

int TCustomImageList::Add(const TBitmap& image) {
  // The returned index is the count before adding. An image no wider than Width is stored whole; a
  // wider one is cut from the left into Width x Height pieces, and a remainder narrower than Width
  // is dropped. Example: Width 16 and a 40-wide strip give pieces at x 0 and 16, so two images,
  // and the last 8 columns are lost.
  int first = Count();
  if (image.Width() <= Width) {
    images_.push_back(image);
    return first;
  }
  for (int x = 0; x + Width <= image.Width(); x += Width)
    images_.push_back(image.Copy(x, 0, Width, Height));
  return first;
}

int TCustomImageList::AddMasked(const TBitmap& image, uint32_t maskColor) {
  TBitmap masked = image;
  // Goes through Add, so a masked strip is cut into pieces as well.
  masked.MakeTransparent(maskColor);
  return Add(masked);
}

void TCustomImageList::Delete(int index) {
  // An index out of range is ignored. Later images move down one place, so ImageIndex values that
  // pointed past index now name the next image.
  if (index >= 0 && index < Count()) images_.erase(images_.begin() + index);
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  canvas->Draw(x, y, enabled ? images_[index] : images_[index].Disabled());
}

// ---- TTabSheet ----

TTabSheet::TTabSheet(rtl::TComponent* owner) : TWinControl(owner) {
  // A sheet starts hidden; its page control shows it when it becomes the active page.
  TControl::SetVisible(false);
}

TTabSheet::~TTabSheet() {
  // Takes the sheet out of its control's pages_ and active_, so the control keeps no pointer to
  // it.
  SetPageControl(nullptr);
}

void TTabSheet::SetPageControl(TPageControl* value) {
  if (value == pageControl_) return;
  if (pageControl_) {
    TPageControl* old = pageControl_;
    auto& pages = old->pages_;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    pageControl_ = nullptr;
    // active_ is cleared first so that SetActivePage hides nothing. The first remaining page takes
    // over; with none left, SetActivePage(nullptr) returns at once because it equals active_.
    if (old->active_ == this) {
      old->active_ = nullptr;
      if (!old->Destroying()) old->SetActivePage(pages.empty() ? nullptr : pages.front());
    }
    if (!old->Destroying()) old->Invalidate();
  }
  pageControl_ = value;
  SetParent(value);
  if (value) {
    value->pages_.push_back(this);
    // The first sheet on an empty control becomes active. Later sheets are appended and stay
    // hidden.
    if (!value->active_) value->SetActivePage(this);
    value->Realign();
    value->Invalidate();
  }
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  // The sheet is always in pages_ while pageControl_ is set, so find never reaches the end here.
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::ShowForFocus() {
  // Switches through SetActivePage, so OnChanging cannot refuse and OnChange does not fire.
  if (pageControl_ && pageControl_->ActivePage() != this) pageControl_->SetActivePage(this);
}

// ---- TPageControl ----

TPageControl::TPageControl(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Each call erases the last sheet from pages_, so the loop ends. The sheets are detached, not
  // freed.
  while (!pages_.empty())
    pages_.back()->SetPageControl(nullptr);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->pageControl_ != this) return;
  if (page == active_) return;
  TTabSheet* old = active_;
  active_ = page;
  // The new page is shown before the old one is hidden.
  if (page) page->Show();
  if (old) old->Hide();
  Realign();
  Invalidate();
}

int TPageControl::ActivePageIndex() const {
  return active_ ? active_->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int index) {
  // An index out of range gives nullptr: the active page is hidden and none is shown.
  SetActivePage(index >= 0 && index < PageCount() ? pages_[index] : nullptr);
}

void TPageControl::ChangeTo(TTabSheet* page) {
  if (page == active_) return;
  bool allow = true;
  // allow starts true. A handler that sets it false keeps the current page, and OnChange is not
  // fired.
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  SetActivePage(page);
  if (OnChange) OnChange(this);
}

TRect TPageControl::DisplayRect() const {
  TRect r = ClientRect();
  // Example: a 289 x 193 client with TabHeight 20 gives 4, 24, 285, 189.
  return TRect{r.Left + kPageBorder, r.Top + TabHeight + kPageBorder, r.Right - kPageBorder,
               r.Bottom - kPageBorder};
}

TRect TPageControl::TabRect(const TTabSheet* page) const {
  // Tabs run from x 2, each as wide as its caption plus 6 on either side, plus Images->Width + 3
  // when it has an image. Hidden tabs take no room. Example: a 40-pixel caption with no image
  // spans x 2..54 and y 2..22. A page that is hidden or not on this control gives an empty rect.
  TCanvas measure;
  measure.SetFont(*Font());
  int x = 2;
  for (TTabSheet* p : pages_) {
    if (!p->TabVisible) continue;
    int w = measure.TextWidth(StripPrefix(p->Caption())) + 2 * kTabPadding;
    if (Images && p->ImageIndex >= 0) w += Images->Width + kTabPadding / 2;
    if (p == page) return TRect{x, 2, x + w, TabHeight + 2};
    x += w;
  }
  return TRect{};
}

TTabSheet* TPageControl::TabAt(TPoint p) const {
  for (TTabSheet* page : pages_)
    if (page->TabVisible && TabRect(page).Contains(p)) return page;
  return nullptr;
}

void TPageControl::AlignControls(TRect& rect) {
  TRect d = DisplayRect();
  // Every sheet, hidden or not, gets the display area, so switching pages needs no new layout.
  for (TTabSheet* p : pages_)
    p->SetBounds(d.Left, d.Top, d.Width(), d.Height());
  rect = d;
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (TTabSheet* page = TabAt(Point(X, Y))) ChangeTo(page);
}

void TPageControl::KeyDown(WORD& Key, TShiftState Shift) {
  // Ctrl+Tab moves forward and Ctrl+Shift+Tab backward, wrapping and skipping hidden tabs.
  // Example: with 3 pages, page 0 active and Shift held, step 1 gives (0 + 2) % 3 = 2, the last
  // page. With no active page the count starts at 0. The key is consumed even when no page
  // changes.
  if (Key == VK_TAB && Shift.Contains(ssCtrl) && !pages_.empty()) {
    int n = PageCount(), i = std::max(0, ActivePageIndex());
    for (int step = 1; step <= n; ++step) {
      TTabSheet* p = pages_[(i + (Shift.Contains(ssShift) ? n - step : step)) % n];
      if (p->TabVisible) {
        ChangeTo(p);
        break;
      }
    }
    Key = 0;
  }
}

void TPageControl::Paint() {
  TCanvas* c = Canvas();
  Fill(c, ClientRect(), Color());
  for (TTabSheet* p : pages_) {
    if (!p->TabVisible) continue;
    TRect r = TabRect(p);
    // The active tab is drawn 2 pixels larger on each side than the others.
    if (p == active_) r = r.Inflate(2, 2);
    TRect frame = r;
    Frame3D(*c, frame, clBtnHighlight, clBtnShadow, 1);
    int x = r.Left + kTabPadding;
    if (Images && p->ImageIndex >= 0) {
      Images->Draw(c, x, r.Top + (r.Height() - Images->Height) / 2, p->ImageIndex);
      x += Images->Width + kTabPadding / 2;
    }
    TRect text{x, r.Top, r.Right, r.Bottom};
    // Captions are grey while the control is disabled.
    c->Font()->SetColor(IsEnabled() ? Font()->Color() : clGrayText);
    DrawText(c, p->Caption(), text, DT_SINGLELINE | DT_VCENTER);
    // Focused, the active tab shows a dotted frame inside its edge, as a button does.
    if (p == active_ && Focused()) c->DrawFocusRect(r.Inflate(-3, -3));
  }
  // The page frame lies 2 pixels outside the display area.
  TRect page = DisplayRect().Inflate(2, 2);
  Frame3D(*c, page, clBtnHighlight, clBtnShadow, 1);
}

// ---- TToolButton, TToolBar ----

TToolButton::TToolButton(rtl::TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 23, 22);
}

void TToolButton::RealignBar() {
  if (auto* bar = dynamic_cast<TToolBar*>(Parent())) bar->Realign();
}

void TToolButton::SetDown(bool value) {
  if (value == down_) return;
  down_ = value;
  Invalidate();
}

void TToolButton::Click() {
  // Separators and dividers take no clicks and fire no OnClick.
  if (Style == tbsSeparator || Style == tbsDivider) return;
  if (Style == tbsCheck) SetDown(!down_);
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // pressed_ holds only while the left button is down; down_ is the latched state of a check
  // button. Both draw the button sunken.
  if (Button == mbLeft) pressed_ = true, Invalidate();
  TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) pressed_ = false, Invalidate();
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TToolButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  Fill(c, r, Color());
  if (Style == tbsSeparator || Style == tbsDivider) {
    if (Style == tbsDivider) {
      // A divider is a 2-pixel vertical line at the centre, 2 pixels short of the top and bottom.
      TRect line{r.Width() / 2 - 1, 2, r.Width() / 2 + 1, r.Bottom - 2};
      Frame3D(*c, line, clBtnShadow, clBtnHighlight, 1);
    }
    return;
  }
  if (pressed_ || down_) {
    TRect frame = r;
    Frame3D(*c, frame, clBtnShadow, clBtnHighlight, 1);
  }
  auto* bar = dynamic_cast<TToolBar*>(Parent());
  if (!bar || !bar->Images) return;
  // A disabled button uses DisabledImages when the bar has them. Those are drawn as they are, not
  // greyed again; with no DisabledImages, Images is drawn greyed.
  TCustomImageList* images =
      !IsEnabled() && bar->DisabledImages ? bar->DisabledImages : bar->Images;
  int x = (r.Width() - images->Width) / 2, y = (r.Height() - images->Height) / 2;
  images->Draw(c, x, y, ImageIndex, IsEnabled() || images == bar->DisabledImages);
}

TToolBar::TToolBar(rtl::TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

TToolButton* TToolBar::Buttons(int index) const {
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i)); b && index-- == 0) return b;
  return nullptr;
}

void TToolBar::AlignControls(TRect& rect) {
  // Hidden and non-button children take no room. Example: with ButtonWidth 23, a button, a
  // separator of Width 8 and a button start at x 0, 23 and 31.
  int x = rect.Left;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = dynamic_cast<TToolButton*>(Controls(i));
    if (!b || !b->Visible()) continue;
    bool separator = b->Style == tbsSeparator || b->Style == tbsDivider;
    int w = separator ? b->Width() : ButtonWidth;
    b->SetBounds(x, rect.Top, w, ButtonHeight);
    x += w;
  }
  TWinControl::AlignControls(rect);
}

// ---- THeaderControl ----

void THeaderSection::SetWidth(int value) {
  // The upper bound is raised to MinWidth so that clamp never gets a low bound above its high one.
  // Example: MinWidth 20, MaxWidth 10 and value 5 give 20.
  value = std::clamp(value, MinWidth, std::max(MinWidth, MaxWidth));
  if (value == width_) return;
  width_ = value;
  Changed();
}

int THeaderSection::Left() const {
  int x = 0;
  auto* c = Collection();
  // Sums the widths of every earlier section, so each call costs time in proportion to Index().
  for (int i = 0; i < Index(); ++i)
    x += static_cast<THeaderSection*>(c->Items(i))->Width();
  return x;
}

THeaderSections::THeaderSections(THeaderControl* header)
    : rtl::TCollection([](rtl::TCollection* c) { return std::make_unique<THeaderSection>(c); }),
      header_(header) {}

void THeaderSections::Update(rtl::TCollectionItem*) {
  // Any change to a section repaints the whole header.
  header_->Invalidate();
}

THeaderControl::THeaderControl(rtl::TComponent* owner) : TWinControl(owner), sections_(this) {
  SetBounds(0, 0, 200, 17);
  SetAlign(alTop);
}

THeaderSection* THeaderControl::SectionAt(int x) const {
  for (int i = 0; i < sections_.Count(); ++i) {
    THeaderSection* s = sections_.Items(i);
    if (x >= s->Left() && x < s->Right()) return s;
  }
  return nullptr;
}

THeaderSection* THeaderControl::EdgeAt(int x) const {
  // Searches from the last section, so where two edges lie within the grip the later one wins.
  // Example: widths 50 and 4 put edges at 50 and 54; x 52 picks the second.
  for (int i = sections_.Count() - 1; i >= 0; --i) {
    THeaderSection* s = sections_.Items(i);
    if (x >= s->Right() - kEdgeGrip && x <= s->Right() + kEdgeGrip) return s;
  }
  return nullptr;
}

TCursor THeaderControl::CursorAt(TPoint p) const {
  // While sizing, the resize cursor shows even after the pointer leaves the edge.
  return sizing_ || EdgeAt(p.X) ? crSizeWE : Cursor;
}

void THeaderControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // A press on an edge starts sizing and remembers where it began. Any other press records the
  // section for a click on release.
  if ((sizing_ = EdgeAt(X)) != nullptr) {
    sizeStartX_ = X;
    sizeStartWidth_ = sizing_->Width();
    return;
  }
  pressed_ = SectionAt(X);
}

void THeaderControl::MouseMove(TShiftState Shift, int X, int Y) {
  TWinControl::MouseMove(Shift, X, Y);
  if (!sizing_) return;
  // Example: a drag from x 50 to x 80 on a section 50 wide asks for 80, which SetWidth then
  // clamps.
  sizing_->SetWidth(sizeStartWidth_ + X - sizeStartX_);
  if (OnSectionTrack) OnSectionTrack(this, sizing_);
}

void THeaderControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The end of a resize fires OnSectionResize and never a click.
  if (THeaderSection* s = sizing_) {
    sizing_ = nullptr;
    if (OnSectionResize) OnSectionResize(this, s);
    return;
  }
  THeaderSection* s = pressed_;
  pressed_ = nullptr;
  // A click fires only when the button is released over the section where it was pressed.
  if (s && s == SectionAt(X) && OnSectionClick) OnSectionClick(this, s);
}

void THeaderControl::Paint() {
  TCanvas* c = Canvas();
  Fill(c, ClientRect(), Color());
  for (int i = 0; i < sections_.Count(); ++i) {
    THeaderSection* s = sections_.Items(i);
    TRect r{s->Left(), 0, s->Right(), ClientHeight()};
    Frame3D(*c, r, clBtnHighlight, clBtnShadow, 1);
    UINT align = s->Alignment == taCenter         ? DT_CENTER
                 : s->Alignment == taRightJustify ? DT_RIGHT
                                                  : 0;
    // The caption is inset 3 pixels on each side and cut with an ellipsis when too long.
    r = r.Inflate(-3, 0);
    c->Font()->SetColor(Font()->Color());
    DrawText(c, s->Text, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
  }
}
