/*
 * A grid control: it lays out columns and rows along two axes (fixed ones first, then scrolling
 * ones from LeftCol and TopRow), keeps a focus cell and an anchor whose span is the selection,
 * paints the shown cells in two passes, turns mouse and keys into focus moves, column sizing and
 * row or column moves, and shows an in-place edit over the focus cell. The geometry methods build
 * a temporary Axis from the current sizes, fixed count, first scrolling index, line width and
 * client extent on each call, so no layout is cached. TDrawGrid hands cell drawing, the selection
 * veto, the edit text and moves to its events. TStringGrid keeps a table of strings indexed by
 * row, then column, sized in SizeChanged and reordered in RowMoved and ColumnMoved. The editor
 * writes each change of its text straight to SetEditText, so UpdateText has nothing left to flush.
 */
#include "platform/ui/core/grids.h"

#include <algorithm>

#include "platform/ui/core/forms.h"

namespace {

// How near a column's right edge (in the fixed rows) the pointer sizes the column.
constexpr int kSizingGrip = 3;
// The narrowest a column can be dragged.
constexpr int kMinColWidth = 2;

// Rows and columns are laid out alike along their axis: the fixed ones first, then the
// scrolling ones from `first`, each followed by a grid line.
struct Axis {
  // A reference to the grid's own vector: an Axis is a temporary that lives only for the call that
  // builds it.
  const std::vector<int>& sizes;
  int fixed;
  // The first scrolling index shown after the fixed ones (top_.X or top_.Y).
  int first;
  // The grid line width added after every index, the last shown one included.
  int line;
  int space;  // the client extent

  int Count() const { return static_cast<int>(sizes.size()); }
  // The indexes that show, wholly or in part, in order.
  std::vector<int> Shown() const {
    std::vector<int> out;
    int pos = 0;
    for (int i = 0; i < Count() && pos < space; ++i) {
      // Skips the scrolled-out indexes between the fixed ones and first; the max keeps a first
      // below fixed from stepping back.
      if (i == fixed) i = std::max(i, first);
      // first may lie past the end, which leaves only the fixed ones.
      if (i >= Count()) break;
      out.push_back(i);
      pos += sizes[i] + line;
    }
    return out;
  }
  // The start of index, or -1 when it is scrolled out.
  int Offset(int index) const {
    // Offsets count only shown indexes, so a scrolled-out or past-the-edge index gets -1.
    int pos = 0;
    for (int i : Shown()) {
      if (i == index) return pos;
      pos += sizes[i] + line;
    }
    return -1;
  }
  // The index at position v, or -1.
  int At(int v) const {
    int pos = 0;
    for (int i : Shown()) {
      // The grid line after an index belongs to it, so a point on a line hits the cell to its left
      // or above.
      if (v < pos + sizes[i] + line) return i;
      pos += sizes[i] + line;
    }
    return -1;
  }
  int FixedExtent() const {
    int pos = 0;
    for (int i = 0; i < fixed; ++i)
      pos += sizes[i] + line;
    return pos;
  }
  // Whether the scrolling ones first..last all show whole.
  bool Fits(int from, int last) const {
    int pos = FixedExtent();
    for (int i = from; i <= last; ++i)
      pos += sizes[i] + line;
    return pos - line <= space;
  }
  // How many scrolling ones from `first` show whole.
  int WholeCount() const {
    // Can be 0 when even the first scrolling one does not fit whole; KeyDown guards its page size
    // against that.
    int n = 0;
    while (first + n < Count() && Fits(first, first + n))
      ++n;
    return n;
  }
  // The largest first that still fills the space (the end shows whole at the far edge).
  int MaxFirst() const {
    int from = Count() - 1;
    while (from > fixed && Fits(from - 1, Count() - 1))
      --from;
    return std::max(fixed, from);
  }
  // The first that brings index into view with the least scrolling.
  int FirstShowing(int index) const {
    // An index above first becomes first itself; otherwise first advances until index fits at the
    // bottom, stopping at index even when that one alone is taller than the space.
    if (index < first) return index;
    int from = first;
    while (from < index && !Fits(from, index))
      ++from;
    return from;
  }
};

// Sets the count of an axis's sizes, new ones of size fill, keeping their sum: a constant cost
// for each size added or removed.
void ResizeAxis(std::vector<int>& sizes, long long& sum, int count, int fill) {
  while (static_cast<int>(sizes.size()) > count) {
    sum -= sizes.back();
    sizes.pop_back();
  }
  // Computed before the resize, while size() is still the old count; after the loop the difference
  // is never negative.
  sum += static_cast<long long>(count - static_cast<int>(sizes.size())) * fill;
  sizes.resize(static_cast<size_t>(count), fill);
}

}  // namespace

// ---- TInplaceEdit ----

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TEdit(grid), grid_(grid) {
  // Not a tab stop, and hidden through TControl's version directly (no virtual dispatch) until
  // ShowEditor shows it.
  SetTabStop(false);
  TControl::SetVisible(false);
  SetParent(grid);
}

// Escape and Return always stay with the editor so its KeyPress sees them; Tab only with goTabs.
bool TInplaceEdit::WantsKey(WORD key, TShiftState shift) const {
  return TEdit::WantsKey(key, shift) || key == VK_ESCAPE || key == VK_RETURN ||
         (key == VK_TAB && grid_->Options().Contains(goTabs));
}

// Fills the whole control, frame included, with the editor's Color.
void TInplaceEdit::PaintNonClient(TCanvas& canvas) {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Color());
  canvas.FillRect(TRect{0, 0, Width(), Height()});
}

void TInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  // Up, down, page keys and Tab move in the grid; Left and Right leave the text at its ends.
  bool toGrid = Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT ||
                Key == VK_TAB || (Key == VK_LEFT && SelStart() == 0 && SelLength() == 0) ||
                (Key == VK_RIGHT && SelStart() == static_cast<int>(Text().size()));
  if (toGrid) {
    // The grid's KeyDown moves the focus cell; FocusCell hides the editor and shows it again on
    // the new cell when it was showing and goEditing is set. Key is cleared so TEdit does not act
    // on it as well.
    grid_->KeyDown(Key, Shift);
    Key = 0;
    return;
  }
  TEdit::KeyDown(Key, Shift);
}

void TInplaceEdit::KeyPress(char& Key) {
  // The grid's KeyPress ends the edit: it hides the editor unless goAlwaysShowEditor.
  if (Key == '\r') {
    grid_->KeyPress(Key);
    Key = 0;
    return;
  }
  if (Key == '\x1b') {
    // loading_ is false here, so through TextChanged this also writes the original text back to
    // the cell.
    SetText(original_);
    SelectAll();
    if (!grid_->Options().Contains(goAlwaysShowEditor)) grid_->HideEditor();
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}

void TInplaceEdit::TextChanged() {
  TEdit::TextChanged();
  // loading_ is set by ShowEditor while it loads the cell's own text, so that load is not written
  // back; a hidden editor writes nothing.
  if (!loading_ && grid_->editorShowing_) grid_->SetEditText(grid_->Col(), grid_->Row(), Text());
}

// ---- TCustomGrid: sizes ----

TCustomGrid::TCustomGrid(rtl::TComponent* owner) : TCustomControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetColor(clWindow);
  // The grid starts with five columns and five rows, each of the default size.
  ResizeAxis(colWidths_, colSum_, 5, defaultColWidth_);
  ResizeAxis(rowHeights_, rowSum_, 5, defaultRowHeight_);
  // The scroll bar helper asks for its ranges and reports moves through these callbacks, which
  // call back into this grid.
  scrollBars_.OnRange = [this](TScrollBarKind kind) { return ScrollRangeOf(kind); };
  scrollBars_.OnScroll = [this](TScrollBarKind kind, int position) {
    ScrollBarMoved(kind, position);
  };
  SetControlScrollBars(&scrollBars_);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() {
  // Frees the components the grid owns (the in-place editor is made with the grid as owner) while
  // the grid's members still exist.
  DestroyComponents();
}

void TCustomGrid::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count) throw EInvalidGridOperation("Grid index out of range");
}

void TCustomGrid::SetColCount(int value) {
  // At least one column. fixedCols_ is cut to leave one scrolling column: 5 columns with 2 fixed
  // set to 2 leaves 1 fixed.
  value = std::max(1, value);
  if (value == ColCount()) return;
  int oldCols = ColCount(), oldRows = RowCount();
  ResizeAxis(colWidths_, colSum_, value, defaultColWidth_);
  if (fixedCols_ > value - 1) fixedCols_ = value - 1;
  UpdateScrollBars();
  // ClampFocus reads MaxLeftCol, so it runs after the widths are resized; SizeChanged gets the old
  // counts and lets TStringGrid resize its table.
  ClampFocus();
  SizeChanged(oldCols, oldRows);
  Invalidate();
}

void TCustomGrid::SetRowCount(int value) {
  // Same order as SetColCount, along the rows.
  value = std::max(1, value);
  if (value == RowCount()) return;
  int oldCols = ColCount(), oldRows = RowCount();
  ResizeAxis(rowHeights_, rowSum_, value, defaultRowHeight_);
  if (fixedRows_ > value - 1) fixedRows_ = value - 1;
  UpdateScrollBars();
  ClampFocus();
  SizeChanged(oldCols, oldRows);
  Invalidate();
}

void TCustomGrid::SetFixedCols(int value) {
  // At most ColCount - 1, so at least one scrolling column stays; ClampFocus then pushes focus,
  // anchor and LeftCol past the fixed ones.
  if (value < 0 || value > ColCount() - 1)
    throw EInvalidGridOperation("Fixed column count too large");
  fixedCols_ = value;
  ClampFocus();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int value) {
  if (value < 0 || value > RowCount() - 1) throw EInvalidGridOperation("Fixed row count too large");
  fixedRows_ = value;
  ClampFocus();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  // Every column takes the new width, not only new ones, so the sum is simply width times count.
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  colSum_ = static_cast<long long>(value) * ColCount();
  UpdateScrollBars();
  ColWidthsChanged();
  PlaceEditor();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  std::fill(rowHeights_.begin(), rowHeights_.end(), value);
  rowSum_ = static_cast<long long>(value) * RowCount();
  UpdateScrollBars();
  RowHeightsChanged();
  PlaceEditor();
  Invalidate();
}

int TCustomGrid::ColWidths(int col) const {
  CheckIndex(col, ColCount());
  return colWidths_[col];
}

void TCustomGrid::SetColWidths(int col, int value) {
  CheckIndex(col, ColCount());
  if (colWidths_[col] == value) return;
  // Keeps colSum_ equal to the sum of the widths by adding the difference.
  colSum_ += value - colWidths_[col];
  colWidths_[col] = value;
  UpdateScrollBars();
  ColWidthsChanged();
  PlaceEditor();
  Invalidate();
}

int TCustomGrid::RowHeights(int row) const {
  CheckIndex(row, RowCount());
  return rowHeights_[row];
}

void TCustomGrid::SetRowHeights(int row, int value) {
  CheckIndex(row, RowCount());
  if (rowHeights_[row] == value) return;
  // Keeps rowSum_ equal to the sum of the heights by adding the difference.
  rowSum_ += value - rowHeights_[row];
  rowHeights_[row] = value;
  UpdateScrollBars();
  RowHeightsChanged();
  PlaceEditor();
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions value) {
  if (value == options_) return;
  options_ = value;
  scrollBars_.ThumbTracking = options_.Contains(goThumbTracking);
  // Turning editing off hides the editor; ShowEditor still checks CanEditShow, so goRowSelect
  // keeps it hidden.
  if (!options_.Contains(goEditing)) HideEditor();
  if (options_.Contains(goAlwaysShowEditor) && options_.Contains(goEditing)) ShowEditor();
  Invalidate();
}

void TCustomGrid::ClampFocus() {
  // The upper bound is raised to lo when hi is smaller, which std::clamp needs; a grid with no
  // scrolling room keeps the value at lo.
  auto clamp = [](int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); };
  focus_.X = clamp(focus_.X, fixedCols_, ColCount() - 1);
  focus_.Y = clamp(focus_.Y, fixedRows_, RowCount() - 1);
  anchor_.X = clamp(anchor_.X, fixedCols_, ColCount() - 1);
  anchor_.Y = clamp(anchor_.Y, fixedRows_, RowCount() - 1);
  // top_ holds LeftCol (X) and TopRow (Y), the first scrolling indexes shown.
  top_.X = clamp(top_.X, fixedCols_, MaxLeftCol());
  top_.Y = clamp(top_.Y, fixedRows_, MaxTopRow());
}

// ---- geometry ----

int TCustomGrid::ColLeft(int col) const {
  // -1 when the column is scrolled out or starts beyond the client width.
  return Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.Offset(col);
}

int TCustomGrid::RowTop(int row) const {
  return Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.Offset(row);
}

TRect TCustomGrid::CellRect(int col, int row) const {
  // An empty rect for an index out of range or a cell not shown; a cell shown only in part keeps
  // its full size and reaches past the client edge.
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return TRect{};
  int x = ColLeft(col), y = RowTop(row);
  if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return TRect{};
  return Bounds(x, y, colWidths_[col], rowHeights_[row]);
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
  // {-1, -1} outside the client area or beyond the last shown cell.
  if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return TGridCoord{-1, -1};
  int c = Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.At(x);
  int r = Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.At(y);
  if (c < 0 || r < 0) return TGridCoord{-1, -1};
  return TGridCoord{c, r};
}

void TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
  TGridCoord c = MouseCoord(x, y);
  col = c.X;
  row = c.Y;
}

int TCustomGrid::VisibleRowCount() const {
  // Only scrolling rows from TopRow that show whole; the fixed rows are not counted.
  return Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.WholeCount();
}

int TCustomGrid::VisibleColCount() const {
  return Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.WholeCount();
}

int TCustomGrid::MaxTopRow() const {
  return Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.MaxFirst();
}

int TCustomGrid::MaxLeftCol() const {
  return Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.MaxFirst();
}

void TCustomGrid::SetTopRow(int value) {
  // TopLeftChanged fires only when the clamped value differs from the current one.
  value = std::clamp(value, fixedRows_, std::max(fixedRows_, MaxTopRow()));
  if (value == top_.Y) return;
  top_.Y = value;
  TopLeftChanged();
}

void TCustomGrid::SetLeftCol(int value) {
  value = std::clamp(value, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
  if (value == top_.X) return;
  top_.X = value;
  TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  // The editor follows its cell (to zero size when scrolled out); OnTopLeftChanged runs only when
  // CanFire allows.
  PlaceEditor();
  Invalidate();
  if (OnTopLeftChanged && CanFire()) OnTopLeftChanged(this);
}

void TCustomGrid::ScrollInView(int col, int row) {
  // Fixed rows and columns always show, so only scrolling ones scroll into view; with goRowSelect
  // the columns are left as they are.
  if (row >= fixedRows_)
    SetTopRow(
        Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.FirstShowing(row));
  if (col >= fixedCols_ && !options_.Contains(goRowSelect))
    SetLeftCol(
        Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.FirstShowing(col));
}

void TCustomGrid::SetScrollBars(TScrollStyle value) {
  if (value == scrollStyle_) return;
  scrollStyle_ = value;
  UpdateScrollBars();
}

bool TCustomGrid::DecideScrollBars() {
  scrollBars_.Style = scrollStyle_;
  scrollBars_.ThumbTracking = options_.Contains(goThumbTracking);
  const long long line = GridLineWidth;
  return scrollBars_.Decide([&](TScrollBarKind kind, int width, int height) {
    if (kind == sbVertical) return rowSum_ + line * (RowCount() - 1) <= height;
    return colSum_ + line * (ColCount() - 1) <= width;
  });
}

void TCustomGrid::UpdateScrollBars() {
  // ClientAreaChanged is called only when Decide returns true.
  if (DecideScrollBars()) ClientAreaChanged();
}

TScrollRange TCustomGrid::ScrollRangeOf(TScrollBarKind kind) const {
  // Counted from the first scrolling index, with a step of one row or column. Example: 1 fixed
  // row, MaxTopRow 4, TopRow 2 give 3, the whole-row count, 1 and 1.
  if (kind == sbVertical)
    return TScrollRange{MaxTopRow() - fixedRows_, VisibleRowCount(), top_.Y - fixedRows_, 1};
  return TScrollRange{MaxLeftCol() - fixedCols_, VisibleColCount(), top_.X - fixedCols_, 1};
}

void TCustomGrid::ScrollBarMoved(TScrollBarKind kind, int position) {
  if (kind == sbVertical) {
    // A bar position counts from the first scrolling index, so the fixed count is added back.
    SetTopRow(fixedRows_ + position);
  } else {
    SetLeftCol(fixedCols_ + position);
  }
  // The focus cell scrolled out of view ends its edit, as a click on another cell would.
  if (editorShowing_ && !options_.Contains(goAlwaysShowEditor) &&
      CellRect(focus_.X, focus_.Y).IsEmpty()) {
    UpdateText();
    HideEditor();
  }
}

void TCustomGrid::Resize() {
  // ClampFocus runs before PlaceEditor, so the editor goes to the focus cell of the new size.
  DecideScrollBars();  // a bar that comes or goes is part of this change of size
  ClampFocus();
  PlaceEditor();
  TCustomControl::Resize();
}

// ---- selection ----

TGridRect TCustomGrid::Selection() const {
  // The normalised span between anchor and focus, in either direction.
  TGridRect r{std::min(anchor_.X, focus_.X), std::min(anchor_.Y, focus_.Y),
              std::max(anchor_.X, focus_.X), std::max(anchor_.Y, focus_.Y)};
  if (options_.Contains(goRowSelect)) {
    // Row select spans all the scrolling columns, whatever the anchor and focus columns are.
    r.Left = fixedCols_;
    r.Right = ColCount() - 1;
  }
  return r;
}

void TCustomGrid::SetSelection(const TGridRect& value) {
  // Left and Top become the anchor, Right and Bottom the focus; no SelectCell veto, and the editor
  // is left as it is.
  anchor_ = TGridCoord{value.Left, value.Top};
  focus_ = TGridCoord{value.Right, value.Bottom};
  ClampFocus();
  Invalidate();
}

void TCustomGrid::FocusCell(int col, int row, bool moveAnchor, bool show) {
  // Fixed or out-of-range cells are ignored.
  if (col < fixedCols_ || row < fixedRows_ || col >= ColCount() || row >= RowCount()) return;
  if (col == focus_.X && row == focus_.Y) {
    // The same cell only collapses the anchor onto it, repainting when the selection was wider.
    if (moveAnchor && !(anchor_ == focus_)) {
      anchor_ = focus_;
      Invalidate();
    }
    return;
  }
  // OnSelectCell (through SelectCell) can refuse the move, leaving focus, editor and view
  // unchanged.
  if (!SelectCell(col, row)) return;
  UpdateText();
  bool wasShowing = editorShowing_;
  HideEditor();
  // The old focus row is repainted before focus_ changes, as its rect is only known from the old
  // index.
  InvalidateRow(focus_.Y);
  focus_ = TGridCoord{col, row};
  // Without goRangeSelect the anchor always follows, so the selection is the one focus cell.
  if (moveAnchor || !options_.Contains(goRangeSelect)) anchor_ = focus_;
  if (show) ScrollInView(col, row);
  Invalidate();
  if (options_.Contains(goAlwaysShowEditor) || (wasShowing && options_.Contains(goEditing)))
    ShowEditor();
}

// ---- editor ----

bool TCustomGrid::CanEditShow() {
  // Editing needs goEditing, no row select, and at least one scrolling row and column.
  return options_.Contains(goEditing) && !options_.Contains(goRowSelect) &&
         RowCount() > fixedRows_ && ColCount() > fixedCols_;
}

TInplaceEdit* TCustomGrid::CreateEditor() {
  // Made once, on the first ShowEditor, with the grid as parent and owner.
  return new TInplaceEdit(this);
}

bool TCustomGrid::EditorMode() const {
  return editorShowing_;
}

void TCustomGrid::SetEditorMode(bool value) {
  if (value) {
    ShowEditor();
  } else {
    UpdateText();
    HideEditor();
  }
}

void TCustomGrid::ShowEditor() {
  if (!CanEditShow()) return;
  // editorShowing_ is set before PlaceEditor, which does nothing without it; original_ is kept for
  // Escape.
  if (!editor_) editor_ = CreateEditor();
  editor_->Prepare();
  editor_->loading_ = true;
  editor_->original_ = GetEditText(focus_.X, focus_.Y);
  editor_->SetText(editor_->original_);
  editor_->loading_ = false;
  editorShowing_ = true;
  PlaceEditor();
  editor_->TControl::SetVisible(true);
  editor_->SelectAll();
  // The editor takes the focus only when the grid or the editor already had it.
  if (Focused() || editor_->Focused()) editor_->SetFocus();
}

void TCustomGrid::HideEditor() {
  if (!editorShowing_) return;
  editorShowing_ = false;
  bool hadFocus = editor_->Focused();
  editor_->TControl::SetVisible(false);
  // The grid takes the focus back from a hidden editor so keys keep reaching it.
  if (hadFocus) SetFocus();
}

void TCustomGrid::UpdateText() {
  // Every change already went to SetEditText; nothing is pending here.
}

void TCustomGrid::PlaceEditor() {
  if (!editor_ || !editorShowing_) return;
  TRect r = CellRect(focus_.X, focus_.Y);
  // A scrolled-out cell gets zero bounds instead of a hide, so the edit goes on when the cell
  // scrolls back.
  if (r.IsEmpty()) {
    editor_->SetBounds(0, 0, 0, 0);
  } else {
    editor_->SetBoundsRect(r);
  }
}

void TCustomGrid::DoExit() {
  TCustomControl::DoExit();
  // Repaints the focus cell so it loses its focused look.
  InvalidateCell(focus_.X, focus_.Y);
}

// ---- moves ----

void TCustomGrid::MoveRow(int fromIndex, int toIndex) {
  CheckIndex(fromIndex, RowCount());
  CheckIndex(toIndex, RowCount());
  if (fromIndex == toIndex) return;
  // The editor is hidden first because its cell's place changes; only the heights move here, the
  // cell contents move in RowMoved.
  UpdateText();
  HideEditor();
  int h = rowHeights_[fromIndex];
  rowHeights_.erase(rowHeights_.begin() + fromIndex);
  rowHeights_.insert(rowHeights_.begin() + toIndex, h);
  RowMoved(fromIndex, toIndex);
  Invalidate();
}

void TCustomGrid::MoveColumn(int fromIndex, int toIndex) {
  CheckIndex(fromIndex, ColCount());
  CheckIndex(toIndex, ColCount());
  if (fromIndex == toIndex) return;
  // Same as MoveRow, along the columns.
  UpdateText();
  HideEditor();
  int w = colWidths_[fromIndex];
  colWidths_.erase(colWidths_.begin() + fromIndex);
  colWidths_.insert(colWidths_.begin() + toIndex, w);
  ColumnMoved(fromIndex, toIndex);
  Invalidate();
}

void TCustomGrid::DeleteRow(int row) {
  // Moves the row to the end, then drops the last row. With one row left, both steps change
  // nothing, so the only row is kept.
  MoveRow(row, RowCount() - 1);
  SetRowCount(RowCount() - 1);
}

void TCustomGrid::DeleteColumn(int col) {
  MoveColumn(col, ColCount() - 1);
  SetColCount(ColCount() - 1);
}

void TCustomGrid::InvalidateCell(int col, int row) {
  TRect r = CellRect(col, row);
  // Inflated by one pixel to take in the grid lines around the cell.
  if (!r.IsEmpty()) InvalidateRect(r.Inflate(1, 1));
}

void TCustomGrid::InvalidateRow(int row) {
  // The row's vertical span comes from column 0, or from LeftCol when there are no fixed columns
  // and column 0 is scrolled out; the whole client width is repainted.
  TRect r = CellRect(0, row);
  if (r.IsEmpty() && fixedCols_ == 0) r = CellRect(top_.X, row);
  if (!r.IsEmpty()) InvalidateRect(TRect{0, r.Top - 1, ClientWidth(), r.Bottom + 1});
}

void TCustomGrid::InvalidateCol(int col) {
  // The column's horizontal span comes from row 0's cell.
  TRect r = CellRect(col, 0);
  if (!r.IsEmpty()) InvalidateRect(TRect{r.Left - 1, 0, r.Right + 1, ClientHeight()});
}

// ---- painting ----

void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  const TGridRect sel = Selection();
  // The grid counts as focused while its editor has the focus.
  const bool focused = Focused() || (editor_ && editor_->Focused());
  // The rows and columns that show: the fixed ones, then from TopRow / LeftCol.
  const std::vector<int> rows =
      Axis{rowHeights_, fixedRows_, top_.Y, GridLineWidth, ClientHeight()}.Shown();
  const std::vector<int> cols =
      Axis{colWidths_, fixedCols_, top_.X, GridLineWidth, ClientWidth()}.Shown();
  for (int pass = 0; pass < 2; ++pass) {  // fixed cells first
    for (int row : rows)
      for (int col : cols) {
        bool fixed = col < fixedCols_ || row < fixedRows_;
        if (fixed != (pass == 0)) continue;
        TRect r = CellRect(col, row);
        TGridDrawState state;
        bool isFocus = col == focus_.X && row == focus_.Y;
        if (fixed) {
          state.Include(gdFixed);
        } else {
          if (isFocus && focused) state.Include(gdFocused);
          bool inSel = sel.Contains(col, row);
          // The focus cell keeps its unselected look while focused, unless goDrawFocusSelected or
          // row select paints it selected.
          if (inSel && (!(isFocus && focused) || options_.Contains(goDrawFocusSelected) ||
                        options_.Contains(goRowSelect)))
            state.Include(gdSelected);
        }
        // Resetting the font on each cell keeps a selected cell's highlight text colour from
        // carrying over.
        c->SetFont(*Font());
        c->Brush()->SetStyle(bsSolid);
        if (state.Contains(gdSelected)) {
          c->Brush()->SetColor(clHighlight);
          c->Font()->SetColor(clHighlightText);
        } else {
          c->Brush()->SetColor(fixed ? FixedColor : Color());
        }
        DrawCell(col, row, r, state);
        // Grid lines right and below the cell.
        bool vert = options_.Contains(fixed ? goFixedVertLine : goVertLine);
        bool horz = options_.Contains(fixed ? goFixedHorzLine : goHorzLine);
        // Lines are drawn after DrawCell so cell drawing cannot cover them; each reaches one line
        // width further to fill the corner.
        c->Brush()->SetColor(fixed ? clBlack : clSilver);
        if (vert && GridLineWidth > 0)
          c->FillRect(TRect{r.Right, r.Top, r.Right + GridLineWidth, r.Bottom + GridLineWidth});
        if (horz && GridLineWidth > 0)
          c->FillRect(TRect{r.Left, r.Bottom, r.Right + GridLineWidth, r.Bottom + GridLineWidth});
        // No focus rect under a showing editor or on a row-select grid.
        if (state.Contains(gdFocused) && !options_.Contains(goRowSelect) && !editorShowing_)
          c->DrawFocusRect(r);
      }
  }
}

// ---- mouse ----

int TCustomGrid::ColSizingEdge(int x, int y) const {
  // Only in the fixed rows, so a grid without fixed rows never sizes columns by mouse. The first
  // column whose right edge lies within 3 pixels wins. Example: left 0, width 64 gives x from 61
  // to 67.
  if (!options_.Contains(goColSizing)) return -1;
  int fixedHeight = 0;
  for (int r = 0; r < fixedRows_; ++r)
    fixedHeight += rowHeights_[r] + GridLineWidth;
  if (y >= fixedHeight) return -1;
  for (int col = 0; col < ColCount(); ++col) {
    int left = ColLeft(col);
    if (left < 0) continue;
    int edge = left + colWidths_[col];
    if (x >= edge - kSizingGrip && x <= edge + kSizingGrip) return col;
  }
  return -1;
}

TCursor TCustomGrid::CursorAt(TPoint p) const {
  // The sizing cursor also stays for the whole sizing drag, however far the pointer leaves the
  // edge.
  if (drag_ == Drag::ColSize || ColSizingEdge(p.X, p.Y) >= 0) return crSizeWE;
  return Cursor;
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // Double clicks start nothing here. The order of tests: column sizing, row move in a fixed
  // column, column move in a fixed row, the fixed cells, then selecting.
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  int edge = ColSizingEdge(X, Y);
  if (edge >= 0) {
    drag_ = Drag::ColSize;
    dragIndex_ = edge;
    dragStart_ = X;
    dragStartSize_ = colWidths_[edge];
    return;
  }
  TGridCoord cell = MouseCoord(X, Y);
  if (cell.X < 0) return;
  if (cell.X < fixedCols_ && cell.Y >= fixedRows_ && options_.Contains(goRowMoving)) {
    drag_ = Drag::RowMove;
    dragIndex_ = cell.Y;
    return;
  }
  if (cell.Y < fixedRows_ && cell.X >= fixedCols_ && options_.Contains(goColMoving)) {
    drag_ = Drag::ColMove;
    dragIndex_ = cell.X;
    return;
  }
  if (cell.X < fixedCols_ || cell.Y < fixedRows_) return;
  // Taken before FocusCell changes focus_.
  bool again = cell.X == focus_.X && cell.Y == focus_.Y;
  bool extend = Shift.Contains(ssShift) && options_.Contains(goRangeSelect);
  // Shift with goRangeSelect keeps the anchor and extends the selection.
  FocusCell(cell.X, cell.Y, !extend);
  drag_ = Drag::Select;
  // A press on the focus cell shows the editor.
  if (again && options_.Contains(goEditing) && !editorShowing_) ShowEditor();
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (drag_ == Drag::ColSize) {
    // The width follows the drag from its start. Example: start width 64, pressed at X 100, now at
    // 80 gives 44; never below 2.
    SetColWidths(dragIndex_, std::max(kMinColWidth, dragStartSize_ + X - dragStart_));
  } else if (drag_ == Drag::Select && options_.Contains(goRangeSelect)) {
    TGridCoord cell = MouseCoord(X, Y);
    if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) FocusCell(cell.X, cell.Y, false);
  }
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Drag drag = drag_;
  // The drag ends before any move runs. A release outside the cells gets index -1, which is below
  // the fixed count, so nothing moves.
  drag_ = Drag::None;
  if (Button == mbLeft) {
    TGridCoord cell = MouseCoord(X, Y);
    if (drag == Drag::RowMove && cell.Y >= fixedRows_ && cell.Y != dragIndex_) {
      MoveRow(dragIndex_, cell.Y);
    } else if (drag == Drag::ColMove && cell.X >= fixedCols_ && cell.X != dragIndex_) {
      MoveColumn(dragIndex_, cell.X);
    }
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

bool TCustomGrid::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  // One step per 120 of delta: smaller deltas do nothing and return false, and a positive delta
  // moves the focus up.
  int steps = WheelDelta / 120;
  if (steps == 0) return false;
  FocusCell(focus_.X, std::clamp(focus_.Y - steps, fixedRows_, RowCount() - 1), true);
  return true;
}

// ---- keys ----

bool TCustomGrid::WantsKey(WORD key, TShiftState shift) const {
  return TCustomControl::WantsKey(key, shift) || key == VK_PRIOR || key == VK_NEXT ||
         key == VK_HOME || key == VK_END || (key == VK_TAB && options_.Contains(goTabs)) ||
         (key == VK_RETURN && options_.Contains(goEditing));
}

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  int col = focus_.X, row = focus_.Y;
  // At least one row, since VisibleRowCount is 0 when a row is taller than the client.
  const int page = std::max(1, VisibleRowCount());
  const bool ctrl = Shift.Contains(ssCtrl);
  // With whole rows selected there is no focus column to move: the sideways keys turn the view
  // a column (Left, Right) or to its ends (Home, End).
  const bool rows = options_.Contains(goRowSelect);
  switch (Key) {
    case VK_UP:
      --row;
      break;
    case VK_DOWN:
      ++row;
      break;
    case VK_LEFT:
      if (rows)
        SetLeftCol(LeftCol() - 1);
      else
        --col;
      break;
    case VK_RIGHT:
      if (rows)
        SetLeftCol(LeftCol() + 1);
      else
        ++col;
      break;
    case VK_PRIOR:
      row -= page;
      break;
    case VK_NEXT:
      row += page;
      break;
    case VK_HOME:
      if (ctrl) row = fixedRows_;
      if (rows)
        SetLeftCol(fixedCols_);
      else
        col = fixedCols_;
      break;
    case VK_END:
      if (ctrl) row = RowCount() - 1;
      if (rows)
        SetLeftCol(MaxLeftCol());
      else
        col = ColCount() - 1;
      break;
    case VK_TAB:
      if (!options_.Contains(goTabs)) return;
      col += Shift.Contains(ssShift) ? -1 : 1;
      // Tab wraps to the first scrolling column of the next row. Example: 5 columns, 1 fixed, at
      // column 4: column 1, next row; on the last row the clamp below keeps the row, so Tab goes
      // to that row's first scrolling column.
      if (col >= ColCount()) col = fixedCols_, ++row;
      if (col < fixedCols_) col = ColCount() - 1, --row;
      break;
    case VK_F2:
      ShowEditor();
      Key = 0;
      return;
    default:
      return;
  }
  // Shift with Tab means backwards, not a range extension.
  const bool extend = Shift.Contains(ssShift) && options_.Contains(goRangeSelect) && Key != VK_TAB;
  Key = 0;
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  row = std::clamp(row, fixedRows_, RowCount() - 1);
  FocusCell(col, row, !extend);
}

void TCustomGrid::KeyPress(char& Key) {
  // Return ends an edit in progress or starts one; other keys go unhandled here.
  if (Key != '\r' || !options_.Contains(goEditing)) return;
  Key = 0;
  if (editorShowing_) {
    UpdateText();
    if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
  } else {
    ShowEditor();
  }
}

void TCustomGrid::TextInput(const std::string& text) {
  // Typing over a cell starts editing it with what was typed.
  if (!editorShowing_ && options_.Contains(goEditing) && !text.empty() &&
      static_cast<unsigned char>(text[0]) >= 0x20) {
    ShowEditor();
    if (editorShowing_) {
      editor_->SelectAll();
      editor_->DispatchText(text);
      return;
    }
  }
  TCustomControl::TextInput(text);
}

// ---- TDrawGrid ----

void TDrawGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  // The fill uses the brush colour Paint set for the cell's state.
  if (DefaultDrawing) Canvas()->FillRect(ARect);
  if (OnDrawCell && CanFire()) OnDrawCell(this, ACol, ARow, ARect, AState);
}

bool TDrawGrid::SelectCell(int ACol, int ARow) {
  bool can = true;
  // A handler sets can to false to refuse the move of the focus.
  if (OnSelectCell && CanFire()) OnSelectCell(this, ACol, ARow, can);
  return can;
}

std::string TDrawGrid::GetEditText(int ACol, int ARow) {
  std::string value;
  // Empty unless OnGetEditText supplies a text.
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TDrawGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

void TDrawGrid::ColumnMoved(int FromIndex, int ToIndex) {
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::RowMoved(int FromIndex, int ToIndex) {
  if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

// ---- TStringGrid ----

TStringGrid::TStringGrid(rtl::TComponent* owner) : TDrawGrid(owner) {
  // Sizes the table to the counts the base constructor set.
  SizeChanged(0, 0);
}

std::string TStringGrid::Cells(int col, int row) const {
  // Indexes outside the table give an empty string.
  if (row < 0 || row >= static_cast<int>(cells_.size()) || col < 0 ||
      col >= static_cast<int>(cells_[row].size()))
    return "";
  return cells_[row][col];
}

void TStringGrid::SetCells(int col, int row, const std::string& value) {
  if (row < 0 || row >= static_cast<int>(cells_.size()) || col < 0 ||
      col >= static_cast<int>(cells_[row].size()))
    return;
  // An unchanged value causes no repaint.
  if (cells_[row][col] == value) return;
  cells_[row][col] = value;
  InvalidateCell(col, row);
}

void TStringGrid::SizeChanged(int, int) {
  // Text survives at every index that is still in range after the resize.
  cells_.resize(static_cast<size_t>(RowCount()));
  for (auto& row : cells_)
    row.resize(static_cast<size_t>(ColCount()));
}

void TStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  // The text sits 2 pixels in from the cell's top left and is clipped to the cell.
  if (DefaultDrawing) Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
  if (OnDrawCell && CanFire()) OnDrawCell(this, ACol, ARow, ARect, AState);
}

std::string TStringGrid::GetEditText(int ACol, int ARow) {
  // OnGetEditText may replace the stored text it is given.
  std::string value = Cells(ACol, ARow);
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TStringGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
  // Stores the text first, then fires OnSetEditText.
  SetCells(ACol, ARow, Value);
  TDrawGrid::SetEditText(ACol, ARow, Value);
}

void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  for (auto& row : cells_) {
    // Each row moves its string as MoveColumn moved the width: erase, then insert at ToIndex in
    // the shortened row, which puts it at ToIndex.
    std::string s = std::move(row[FromIndex]);
    row.erase(row.begin() + FromIndex);
    row.insert(row.begin() + ToIndex, std::move(s));
  }
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(int FromIndex, int ToIndex) {
  // The whole row of strings moves as MoveRow moved the row height.
  auto row = std::move(cells_[FromIndex]);
  cells_.erase(cells_.begin() + FromIndex);
  cells_.insert(cells_.begin() + ToIndex, std::move(row));
  TDrawGrid::RowMoved(FromIndex, ToIndex);
}
