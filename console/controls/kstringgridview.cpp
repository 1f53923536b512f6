// TKStringGrid on screen: cell drawing, the ellipsis button, header clicks and the fixed-column
// resize, and in-place editing.
#include <algorithm>
#include <cstdlib>

#include "console/controls/ksginplaceedit.h"
#include "console/controls/kstringgrid.h"
#include "platform/ui/core/drawtext.h"

namespace {

// A left or right aligned text keeps this far from its cell's edge.
constexpr int kTextMargin = 3;
// The sort mark's box spans from 23 to 1 pixels before the header cell's right edge, 2 pixels
// inside its top and bottom; its triangle starts 20 pixels before that edge, its base line
// 10 pixels below the top.
constexpr int kSortBoxLeft = 23;
constexpr int kSortBoxRight = 1;
constexpr int kSortBoxInset = 2;
constexpr int kSortMarkX = 20;
constexpr int kSortMarkY = 10;
// How near a fixed column's right edge in the header the pointer sizes that column.
constexpr int kFixedSizingGrip = 3;
// A header press clicks a column only more than this far inside the column's edges.
constexpr int kHeaderClickInset = 1;
// The ellipsis button: three middle dots, in a Western font whose bytes are Latin-1.
constexpr char kButtonCaption[] = "\xB7\xB7\xB7";
constexpr char kButtonFontName[] = "Arial";
constexpr int kButtonFontSize = 10;
// The button stays away when the cell is not this much wider than the button.
constexpr int kButtonRoom = 3;

// clNone marks a colour left unset, so the fallback is taken: OrElse(clNone, clRed) gives clRed,
// while OrElse(clBlue, clRed) keeps clBlue.
TColor OrElse(TColor color, TColor fallback) {
  return color == clNone ? fallback : color;
}

}  // namespace

// The ellipsis button: a push button without a window of its own, over the grid.
class TKGridButton : public TGraphicControl {
 public:
  // The button starts hidden; PlaceButton shows it over the focus cell and HideButton hides it
  // again.
  explicit TKGridButton(TKStringGrid* grid) : TGraphicControl(grid), grid_(grid) {
    SetVisible(false);
    SetParent(grid);
    SetCaption(kButtonCaption);
    Font()->SetName(kButtonFontName);
    Font()->SetSize(kButtonFontSize);
    Font()->SetCharset(ANSI_CHARSET);
  }

  // After the base handling, the grid is told through ButtonClick, which raises the grid's
  // OnButtonClick.
  void Click() override {
    TGraphicControl::Click();
    grid_->ButtonClick();
  }

 protected:
  // Only the left button draws the button as pressed; down_ decides which bevel Paint uses.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    if (Button == mbLeft) SetDown(true);
    TGraphicControl::MouseDown(Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    if (Button == mbLeft) SetDown(false);
    TGraphicControl::MouseUp(Button, Shift, X, Y);
  }
  void Paint() override {
    TCanvas* c = Canvas();
    TRect r = ClientRect();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(r);
    // Swapping the highlight and shadow colours while down_ is set makes the face look sunken.
    Frame3D(*c, r, down_ ? clBtnShadow : clBtnHighlight, down_ ? clBtnHighlight : clBtnShadow, 1);
    // A clear brush lets the caption be drawn over the face just filled, without painting a box
    // behind the text.
    c->Brush()->SetStyle(bsClear);
    DrawText(c, Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }

 private:
  void SetDown(bool value) {
    down_ = value;
    // The repaint is needed so Paint picks up the new down_ state.
    Invalidate();
  }
  TKStringGrid* const grid_;
  bool down_ = false;
};

// ---- drawing ----

TKStringGrid::TCellColors TKStringGrid::ResolveColors(const TKGridColumn* column, TColor canvasFont,
                                                      TColor canvasBrush) const {
  // With DefaultLook most colours come straight from the canvas. Otherwise each custom colour left
  // at clNone falls back to a simpler one. The active colours are derived from the inactive ones,
  // so they must be resolved after them. Example: with no header colour on the column and no
  // HeaderColor, HeaderBack becomes Base, which is the column's colour or the grid's Color().
  TCellColors k;
  const bool plain = DefaultLook;
  k.Base = OrElse(column->color_, Color());
  k.FixedText = plain ? canvasFont : OrElse(fixedFont_.Color(), canvasFont);
  k.HeaderText = plain ? canvasFont : OrElse(column->headerFont_.Color(), canvasFont);
  k.ActiveFixedText = plain ? k.FixedText : OrElse(activeFixedFont_.Color(), k.FixedText);
  k.ActiveHeaderText = plain ? k.HeaderText : OrElse(activeHeaderFont_.Color(), k.HeaderText);
  k.ActiveRowText = plain ? canvasFont : OrElse(ActiveRowFontColor, column->font_.Color());
  k.SelectedText = plain ? canvasFont : OrElse(SelectedFontColor, column->font_.Color());
  k.FixedBack = plain ? canvasBrush : OrElse(TCustomGrid::FixedColor, k.Base);
  // Even in the plain look, a canvas brush of clNone still falls back to Base.
  k.HeaderBack = OrElse(plain ? canvasBrush : OrElse(column->headerColor_, HeaderColor), k.Base);
  k.ActiveFixedBack = plain ? k.FixedBack : OrElse(ActiveFixedColor, k.FixedBack);
  k.ActiveHeaderBack = plain ? k.HeaderBack : OrElse(ActiveHeaderColor, k.HeaderBack);
  k.ActiveColBack = plain ? k.Base : OrElse(ActiveColColor, k.Base);
  // In the plain look the focus row is marked only under goRowSelect; otherwise it keeps the base
  // colour.
  if (plain)
    k.ActiveRowBack = Options().Contains(goRowSelect) ? canvasBrush : k.Base;
  else
    k.ActiveRowBack = OrElse(ActiveRowColor, k.Base);
  k.SelectedBack = plain ? canvasBrush : OrElse(SelectedColor, k.Base);
  return k;
}

// Grid row 0 is the header, and grid row r shows data row r-1, so every handler and cell access
// subtracts one. A cell is drawn as a header, a fixed-column cell or a data cell. The default
// drawing runs first, and the draw events come last so they can paint over it.
void TKStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  // Grid columns beyond the visible columns are left undrawn.
  if (ACol >= visible_.Count()) return;  // also: no column is visible
  TKGridColumn* column = visible_[ACol];
  TCanvas* c = Canvas();
  const TColor canvasFont = c->Font()->Color();
  const TCellColors k = ResolveColors(column, canvasFont, c->Brush()->Color());
  const bool focusRow = ARow == Row(), focusCol = ACol == Col();
  // A local font is filled and changed, so the grid's and the columns' own fonts stay untouched.
  TFont font;
  TColor back, text;
  if (ARow == 0) {
    font.Assign(focusCol ? activeHeaderFont_ : column->headerFont_);
    back = focusCol ? k.ActiveHeaderBack : k.HeaderBack;
    text = focusCol ? k.ActiveHeaderText : k.HeaderText;
  } else if (ACol < TCustomGrid::FixedCols()) {
    font.Assign(focusRow ? activeFixedFont_ : fixedFont_);
    back = focusRow ? k.ActiveFixedBack : k.FixedBack;
    text = focusRow ? k.ActiveFixedText : k.FixedText;
  } else {
    font.Assign(column->font_);
    back = focusCol ? k.ActiveColBack : k.Base;
    text = column->font_.Color();
    const bool rowSelect = Options().Contains(goRowSelect);
    const bool selected = AState.Contains(gdSelected), focused = AState.Contains(gdFocused);
    // The focus row without row select takes the active-row colours, including the focus cell. The
    // selected colours go to the focus row under row select, to a selected cell that lacks focus,
    // and to a focused or selected cell under goDrawFocusSelected.
    if (focusRow && !rowSelect) {
      back = k.ActiveRowBack;
      text = k.ActiveRowText;
    } else if ((focusRow && rowSelect) || (selected && !focused) ||
               ((selected || focused) && Options().Contains(goDrawFocusSelected))) {
      back = k.SelectedBack;
      text = k.SelectedText;
    }
  }
  // A text colour left at clNone draws in the canvas's font colour.
  font.SetColor(OrElse(text, canvasFont));

  std::string shown;
  TAlignment alignment = column->Alignment;
  if (ARow == 0) {
    shown = column->caption_;
  } else if (!empty_) {
    TKCellProps props{&font, back, alignment};
    if (OnGetCellProps && CanFire()) OnGetCellProps(this, ACol, ARow - 1, props);
    // The handler may point props.Font at a font of its own; it is copied so the local font stays
    // the one in use.
    if (props.Font != &font) font.Assign(*props.Font);
    // A handler colour of clNone keeps the background chosen above.
    back = OrElse(props.Color, back);
    alignment = props.Alignment;
    // A multi-line cell shows its storage form: its lines as one comma list.
    const TKGridColumn::TCell& cell = column->cells_[ARow - 1];
    shown = (cell.word & kCellMultiLine) ? cell.text : column->GetRowText(ARow - 1);
  }

  // The font must be set before DrawCellText, because TextWidth measures with the canvas font.
  c->SetFont(font);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(back);
  DrawCellText(ARect, shown, alignment);
  // The mark is drawn after the text, so it covers the text's end. It always uses the inactive
  // header background.
  if (ARow == 0 && column->sortOrder_ != csNone)
    DrawSortMark(ARect, column->sortOrder_, k.HeaderBack);
  // Each repaint of the focus cell places the button again at that cell's current rectangle.
  if (CellShowsButton(ACol, ARow)) PlaceButton(ARect);
  if (ARow == 0) {
    if (OnDrawHeader && CanFire()) OnDrawHeader(this, ACol, ARect, AState);
  } else if (!empty_) {
    if (OnDrawCell && CanFire()) OnDrawCell(this, ACol, ARow - 1, ARect, AState);
  }
}

void TKStringGrid::DrawCellText(const TRect& rect, const std::string& text, TAlignment alignment) {
  TCanvas* c = Canvas();
  // Only a text placed by its width is measured: a cell may hold a long one.
  int x = rect.Left + kTextMargin;
  if (alignment == taRightJustify) x = rect.Right - c->TextWidth(text) - kTextMargin;
  if (alignment == taCenter) x = rect.Left + (rect.Width() - c->TextWidth(text)) / 2;
  // Integer division rounds toward zero, also for a text higher than its cell.
  const int y = rect.Top + (rect.Height() - c->TextHeight(text)) / 2;
  c->TextRect(rect, x, y, text);
}

void TKStringGrid::DrawSortMark(const TRect& rect, TColumnSorting order, TColor background) {
  TCanvas* c = Canvas();
  // The old brush and pen colours are saved and restored at the end, so later drawing on the
  // canvas is unaffected.
  const TColor oldBrush = c->Brush()->Color(), oldPen = c->Pen()->Color();
  c->Brush()->SetColor(background);
  c->FillRect(TRect{rect.Right - kSortBoxLeft, rect.Top + kSortBoxInset, rect.Right - kSortBoxRight,
                    rect.Bottom - kSortBoxInset});
  const int x = rect.Right - kSortMarkX, y = rect.Top + kSortMarkY;
  std::vector<TPoint> points;
  TPoint from, to;  // the white edge that lights the triangle
  // Example: with the cell's right edge at 200 and top at 0, x is 180 and y is 10. The ascending
  // mark points up, with its apex at (184,5) over a base on y 9 to 10. The descending mark points
  // down, with its apex at (184,10) under a top edge on y 5 to 6.
  if (order == csAsc) {
    points = {Point(x, y), Point(x, y - 1), Point(x + 4, y - 5), Point(x + 8, y - 1),
              Point(x + 8, y)};
    from = Point(x, y - 1);
    to = Point(x + 4, y - 5);
  } else {
    points = {Point(x, y - 5), Point(x + 8, y - 5), Point(x + 8, y - 4), Point(x + 4, y),
              Point(x, y - 4)};
    from = Point(x, y - 4);
    to = Point(x + 4, y);
  }
  c->Brush()->SetColor(clSilver);
  c->Pen()->SetColor(clBlack);
  c->Polygon(points);
  c->Pen()->SetColor(clWhite);
  c->MoveTo(from.X, from.Y);
  c->LineTo(to.X, to.Y);
  c->Brush()->SetColor(oldBrush);
  c->Pen()->SetColor(oldPen);
}

// ---- the ellipsis button ----

TControl* TKStringGrid::EllipsisButton() const {
  return button_;
}

bool TKStringGrid::CellShowsButton(int col, int row) const {
  if (empty_ || col >= visible_.Count() || row < 1 || col != Col() || row != Row()) return false;
  // Both flags are masked and compared with kCellButton alone, so a cell that is also locked shows
  // no button.
  return (GetCellFlags(col, row - 1) & (kCellButton | kCellLocked)) == kCellButton;
}

void TKStringGrid::PlaceButton(const TRect& rect) {
  // The button is created the first time any cell needs it.
  if (!button_) button_ = new TKGridButton(this);
  // Example: a cell 20 high gives an 18-pixel square, set flush with the right edge and 1 pixel
  // below the top. It is shown only if the cell is at least 21 wide.
  const int size = rect.Height() - 2;
  if (rect.Width() < size + kButtonRoom) {
    HideButton();
    return;
  }
  button_->SetBounds(rect.Right - size, rect.Top + 1, size, size);
  button_->SetVisible(true);
}

void TKStringGrid::HideButton() {
  if (button_) button_->SetVisible(false);
}

void TKStringGrid::ButtonClick() {
  if (OnButtonClick && CanFire()) OnButtonClick(this);
  // The handler may have changed the rows or the flag.
  if (CurrentRow() < 0 || CurrentCol() < 0 ||
      !(GetCellFlags(CurrentCol(), CurrentRow()) & kCellButton))
    HideButton();
  InvalidateCell(Col(), Row());
}

void TKStringGrid::TopLeftChanged() {
  // After a scroll the button's place is stale; the focus cell's next repaint shows it again if
  // that cell is still on screen.
  HideButton();
  TCustomGrid::TopLeftChanged();
}

// ---- mouse ----

int TKStringGrid::HeaderColumnAt(int x) const {
  // Columns scrolled out of view have an empty rectangle. The press must lie more than one pixel
  // inside both edges, so for a column from 100 to 180 only x from 102 to 178 counts.
  for (int col = 0; col < visible_.Count() && col < ColCount(); ++col) {
    const TRect r = CellRect(col, 0);
    if (!r.IsEmpty() && x - r.Left > kHeaderClickInset && r.Right - x > kHeaderClickInset)
      return col;
  }
  return -1;
}

// This matches only in the header and only fixed columns, within 3 pixels either side of the right
// edge. With the edge at 80, x from 77 to 83 matches.
int TKStringGrid::FixedEdgeAt(int x, int y) const {
  if (!InHeader(y)) return -1;
  for (int col = 0; col < TCustomGrid::FixedCols() && col < visible_.Count(); ++col) {
    const TRect r = CellRect(col, 0);
    if (!r.IsEmpty() && std::abs(x - r.Right) <= kFixedSizingGrip) return col;
  }
  return -1;
}

TCursor TKStringGrid::CursorAt(TPoint p) const {
  const TCursor cursor = TCustomGrid::CursorAt(p);
  // The toolkit's own column-sizing cursor wins. During a fixed-column drag the split cursor stays
  // even after the pointer leaves the grip.
  if (cursor == crSizeWE) return cursor;
  if (fixedSizing_ >= 0 || FixedEdgeAt(p.X, p.Y) >= 0) return crHSplit;
  return cursor;
}

void TKStringGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A header press has three outcomes: a toolkit column resize, a fixed-column resize that the
  // toolkit grid never sees, or a click held back until the release. The stale press is cleared
  // first.
  headerPress_ = -1;
  if (Button == mbLeft && InHeader(Y)) {
    if (TCustomGrid::CursorAt(Point(X, Y)) == crSizeWE) {
      TCustomGrid::MouseDown(Button, Shift, X, Y);
      return;
    }
    fixedSizing_ = FixedEdgeAt(X, Y);
    if (fixedSizing_ >= 0) {
      fixedSizingX_ = X;
      fixedSizingWidth_ = ColWidths(fixedSizing_);
      return;
    }
    // A click waits for the release; the toolkit grid gets the press only if the mouse moves.
    headerPress_ = HeaderColumnAt(X);
    headerPressAt_ = Point(X, Y);
    headerPressShift_ = Shift;
    return;
  }
  // A press on a locked focus cell never reaches the toolkit grid.
  if (Button == mbLeft && CurrentRow() >= 0 && MouseCoord(X, Y) == TGridCoord{Col(), Row()} &&
      (GetCellFlags(CurrentCol(), CurrentRow()) & kCellLocked))
    return;  // a locked focus cell ignores presses
  TCustomGrid::MouseDown(Button, Shift, X, Y);
}

void TKStringGrid::MouseMove(TShiftState Shift, int X, int Y) {
  if (fixedSizing_ >= 0) {
    // The column follows the mouse, but never gets narrower than one pixel.
    const int width = std::max(1, fixedSizingWidth_ + X - fixedSizingX_);
    if (fixedSizing_ < visible_.Count()) visible_[fixedSizing_]->SetWidth(width);
    TCustomControl::MouseMove(Shift, X, Y);
    return;
  }
  // Once the mouse moves, the held-back press is replayed at its first position, so a drag starts
  // where it began and the click is given up.
  if (headerPress_ >= 0) {
    headerPress_ = -1;
    TCustomGrid::MouseDown(mbLeft, headerPressShift_, headerPressAt_.X, headerPressAt_.Y);
  }
  TCustomGrid::MouseMove(Shift, X, Y);
}

void TKStringGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The pressed column is taken before the reset. The toolkit grid gets the release first, and the
  // click counts only if the release lands on the same header column.
  const int pressed = Button == mbLeft ? headerPress_ : -1;
  if (Button == mbLeft) {
    headerPress_ = -1;
    fixedSizing_ = -1;
  }
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (pressed >= 0 && InHeader(Y) && HeaderColumnAt(X) == pressed) HeaderClick(pressed);
}

void TKStringGrid::HeaderClick(int col) {
  TKGridColumn* column = visible_[col];
  if (AutoSort) {
    // Ascending turns into descending; any other order turns into ascending. All columns are
    // cleared first, so only one column shows a sort mark.
    const TColumnSorting order = column->sortOrder_ == csAsc ? csDsc : csAsc;
    for (int i = 0; i < columns_->Count(); ++i)
      columns_->Items(i)->SetSortOrder(csNone);
    column->SetSortOrder(order);
  }
  if (OnHeaderClick && CanFire()) OnHeaderClick(this, col);
  InvalidateCol(col);
  // Example: with LeftCol 2 and four visible columns the last is 5, so clicking column 6 scrolls
  // to LeftCol 3.
  if (col > LeftCol() + VisibleColCount() - 1) SetLeftCol(LeftCol() + 1);
}

void TKStringGrid::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup && CanFire()) {
    TPoint p = MousePos;
    if (p.X == -1 && p.Y == -1) {  // from the keyboard: the focus cell's corner
      const TRect r = CellRect(Col(), Row());
      p = Point(r.Left, r.Top);
    }
    // The event receives screen coordinates; the toolkit's own handling still runs afterwards.
    p = ClientToScreen(p);
    OnContextPopup(this, p.X, p.Y);
  }
  TCustomGrid::DoContextPopup(MousePos, Handled);
}

// ---- keys and editing ----

bool TKStringGrid::WantsKey(WORD key, TShiftState shift) const {
  // Enter on a cell with a button or locked flag is claimed by the grid, so KeyPress can act on
  // it.
  if (key == VK_RETURN && CurrentRow() >= 0 && CurrentCol() >= 0 &&
      (GetCellFlags(CurrentCol(), CurrentRow()) & (kCellButton | kCellLocked)))
    return true;
  return TCustomGrid::WantsKey(key, shift);
}

void TKStringGrid::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_RETURN && Shift.Contains(ssCtrl)) {
    CtrlEnter();
    Key = 0;
    return;
  }
  // Escape is consumed only if CancelEdit closed an editor; otherwise the toolkit grid handles it.
  if (Key == VK_ESCAPE && !Shift.Contains(ssCtrl) && CancelEdit()) {
    Key = 0;
    return;
  }
  TCustomGrid::KeyDown(Key, Shift);
}

void TKStringGrid::KeyPress(char& Key) {
  if (Key == '\r' && CurrentRow() >= 0 && CurrentCol() >= 0) {
    // Enter clicks a shown button and is swallowed on a locked cell.
    if (CellShowsButton(Col(), Row())) {
      Key = 0;
      ButtonClick();
      return;
    }
    if (GetCellFlags(CurrentCol(), CurrentRow()) & kCellLocked) {
      Key = 0;
      return;
    }
  }
  TCustomGrid::KeyPress(Key);
}

void TKStringGrid::CtrlEnter() {
  // The current cell is flagged multi-line unless it shows a button, and a plain Enter then runs
  // through KeyPress. From then on DrawCell shows the cell's stored text.
  if (CurrentRow() >= 0 && CurrentCol() >= 0 && !CellShowsButton(Col(), Row()))
    SetCellFlags(CurrentCol(), CurrentRow(),
                 GetCellFlags(CurrentCol(), CurrentRow()) | kCellMultiLine);
  char enter = '\r';
  KeyPress(enter);
}

TInplaceEdit* TKStringGrid::CreateEditor() {
  return new TKSGInplaceEdit(this);
}

bool TKStringGrid::CanEditShow() {
  if (empty_ || visible_.Count() == 0 || !TCustomGrid::CanEditShow()) return false;
  if (Col() >= visible_.Count() || visible_[Col()]->ReadOnly) return false;
  // The editor opens only on a data cell that has neither the button flag nor the locked flag.
  return (GetCellFlags(Col(), Row() - 1) & (kCellButton | kCellLocked)) == 0;
}

std::string TKStringGrid::GetEditText(int ACol, int ARow) {
  if (empty_ || ACol >= visible_.Count() || ARow < 1) return "";
  std::string text = GetCellText(ACol, ARow - 1);
  // The handler may change the text that the editor starts with.
  if (OnGetEditText && CanFire()) OnGetEditText(this, ACol, ARow - 1, text);
  return text;
}

void TKStringGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
  if (empty_ || ACol >= visible_.Count() || ARow < 1) return;
  // Every change is written to the cell. While CancelEdit restores the text, OnSetEditText is not
  // raised, but the cell is still written.
  if (!cancelling_ && OnSetEditText && CanFire()) OnSetEditText(this, ACol, ARow - 1, Value);
  SetCellText(ACol, ARow - 1, Value);
}

bool TKStringGrid::CancelEdit() {
  TInplaceEdit* editor = InplaceEditor();
  // When false is returned, Escape goes on to the toolkit grid.
  if (!EditorMode() || Options().Contains(goAlwaysShowEditor)) return false;
  // Every change went into the cell as it was typed: the text the cell had when the editor
  // showed is put back.
  cancelling_ = true;
  editor->SetText(editor->OriginalText());
  cancelling_ = false;
  HideEditor();
  // By now the editor's text is the restored original text.
  if (OnCancelEdit && CanFire()) OnCancelEdit(this, Col(), Row() - 1, editor->Text());
  return true;
}
