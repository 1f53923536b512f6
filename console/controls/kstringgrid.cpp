/*
 * Implements TKStringGrid's rows, cells, columns and sorting on top of the toolkit grid. The data
 * lives in each column's cells_ vector, indexed by data row, next to the userData_ deque. Data row
 * r is toolkit row r + 1, because toolkit row 0 is the header. Each change to the rows updates
 * every column and userData_ together, then pushes the counts to the toolkit through ApplyRowCount
 * or ApplyColumns and repaints. visible_ holds the visible columns in display order.
 * RenumberPositions keeps each column's position_ equal to its index there, and Sort reorders rows
 * in place with SwapRows over key texts collected once.
 */
#include "console/controls/kstringgrid.h"

#include <algorithm>

#include "console/controls/gridtext.h"
#include "platform/ui/core/application.h"
#include "rtl/cp932.h"

namespace {

constexpr int kDefaultRowHeight = 18;

// Shows the hourglass while it lives, and puts back the cursor that was there.
class THourGlass {
 public:
  // With no Screen, the cursor is never touched and old_ is only a placeholder.
  THourGlass() : old_(Screen ? Screen->Cursor() : crDefault) {
    if (Screen) Screen->SetCursor(crHourGlass);
  }
  ~THourGlass() {
    if (Screen) Screen->SetCursor(old_);
  }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;

 private:
  const TCursor old_;
};

}  // namespace

TKStringGrid::TKStringGrid(rtl::TComponent* owner)
    : TCustomGrid(owner), columns_(std::make_unique<TKGridColumns>(this)) {
  TFontStyles bold{fsBold};
  activeHeaderFont_.SetStyle(bold);
  activeHeaderFont_.SetColor(clWhite);
  activeFixedFont_.SetColor(clWhite);
  headerFont_.SetStyle(bold);
  TCustomGrid::SetFixedCols(0);
  SetDefaultRowHeight(kDefaultRowHeight);
  ApplyRowCount();
  ApplyColumns();
}

TKStringGrid::~TKStringGrid() {
  // Set before the columns are cleared, while the grid is still whole.
  destroying_ = true;
  columns_->Clear();
  DestroyComponents();
}

// ---- rows ----

void TKStringGrid::CheckRow(int row) const {
  if (row < 0 || row >= RowCount()) throw EKGridError(kWrongRowIndex);
}

TKGridColumn* TKStringGrid::CheckedColumn(int col) const {
  if (col < 0 || col >= visible_.Count()) throw EKGridError(kWrongColumnIndex);
  return visible_[col];
}

void TKStringGrid::ApplyRowCount() {
  // Example: 3 stored rows give 4 toolkit rows; an empty grid gives 2, the header and a blank row
  // that RowCount() reports as 0.
  TCustomGrid::SetRowCount(empty_ ? 2 : StoredRows() + 1);
  TCustomGrid::SetFixedRows(1);
}

void TKStringGrid::SetRowCount(int value) {
  // Growing appends empty cells in every column and a null user pointer per row. Shrinking goes
  // through DeleteRows(value, rows - 1), so 0 deletes every row.
  value = std::max(0, value);
  const int rows = RowCount();
  if (value == rows) return;
  const bool wasEmpty = empty_;
  if (value > rows) {
    for (int r = rows; r < value; ++r) {
      columns_->InsertRow(r);
      userData_.push_back(nullptr);
    }
    empty_ = false;
    ApplyRowCount();
    Invalidate();
  } else {
    DeleteRows(value, rows - 1);
  }
  // The first rows of a grid that was empty make the focus column be resolved again.
  if (wasEmpty) ReselectFocusCell();
}

void TKStringGrid::InsertRow(int row) {
  if (row < 0 || row > RowCount()) throw EKGridError(kWrongRowIndex);
  columns_->InsertRow(row);
  userData_.insert(userData_.begin() + row, nullptr);
  empty_ = false;
  ApplyRowCount();
  Invalidate();
}

void TKStringGrid::DeleteRows(int first, int last) {
  // All checks come before any change, so an exception leaves the rows as they were.
  if (first > last) throw EKGridError(kWrongRowIndex);
  CheckRow(first);
  CheckRow(last);
  // The editor and button go first, because the cell they belong to may be deleted.
  HideEditor();
  HideButton();
  // Deleting from last down keeps the lower indices valid while each column removes its cells.
  for (int r = last; r >= first; --r)
    columns_->DeleteRow(r);
  userData_.erase(userData_.begin() + first, userData_.begin() + last + 1);
  if (userData_.empty()) empty_ = true;
  ApplyRowCount();
  Invalidate();
}

void TKStringGrid::ClearRows() {
  HideEditor();
  HideButton();
  columns_->ClearRows();
  userData_.clear();
  empty_ = true;
  ApplyRowCount();
  Invalidate();
}

void TKStringGrid::ExchangeRows(int a, int b) {
  CheckRow(a);
  CheckRow(b);
  if (a == b) return;
  SwapRows(a, b);
  // Data rows map to toolkit rows one lower on screen, hence the + 1.
  InvalidateRow(a + 1);
  InvalidateRow(b + 1);
}

void TKStringGrid::SwapRows(int a, int b) {
  for (int i = 0; i < columns_->Count(); ++i) {
    auto& cells = columns_->Items(i)->cells_;
    std::swap(cells[a], cells[b]);
  }
  std::swap(userData_[a], userData_[b]);
}

void TKStringGrid::SetCurrentRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  SetRow(row + 1);
}

void* TKStringGrid::RowData(int row) const {
  CheckRow(row);
  return userData_[row];
}

void TKStringGrid::SetRowData(int row, void* data) {
  CheckRow(row);
  userData_[row] = data;
}

// ---- cells ----

std::string TKStringGrid::GetCellText(int col, int row) const {
  TKGridColumn* column = CheckedColumn(col);
  CheckRow(row);
  return column->GetRowText(row);
}

void TKStringGrid::SetCellText(int col, int row, const std::string& text) {
  TKGridColumn* column = CheckedColumn(col);
  CheckRow(row);
  column->SetRowText(row, text);
}

uint32_t TKStringGrid::GetCellFlags(int col, int row) const {
  if (empty_ || visible_.Count() == 0) return 0;
  TKGridColumn* column = CheckedColumn(col);
  CheckRow(row);
  // The cell word holds kind bits above kCellKindShift and flag bits under kCellFlagMask; only the
  // flags are returned.
  return column->cells_[row].word & kCellFlagMask;
}

void TKStringGrid::SetCellFlags(int col, int row, uint32_t flags) {
  TKGridColumn* column = CheckedColumn(col);
  CheckRow(row);
  TKGridColumn::TCell& cell = column->cells_[row];
  flags &= kCellFlagMask;
  if (flags == (cell.word & kCellFlagMask)) return;
  // The multi-line flag is forced on whenever the text holds a CR or LF, whatever the caller
  // passed.
  if (column->GetRowText(row).find_first_of("\r\n") != std::string::npos) flags |= kCellMultiLine;
  const uint32_t kind = (cell.word >> kCellKindShift) & kCellKindMask;
  // The kind bits are kept and only the flag bits are replaced.
  cell.word = (kind << kCellKindShift) | flags;
  InvalidateCell(col, row + 1);
}

// ---- columns ----

void TKStringGrid::ApplyFixedCols() {
  // At least one visible column stays scrollable. Example: 3 requested with 2 visible gives 1
  // fixed column; with none visible it gives 0.
  const int cut = visible_.Count() == 0 ? 0 : std::min(requestedFixedCols_, visible_.Count() - 1);
  TCustomGrid::SetFixedCols(std::max(0, cut));
}

void TKStringGrid::SetFixedCols(int value) {
  requestedFixedCols_ = std::max(0, value);
  ApplyFixedCols();
}

void TKStringGrid::ApplyColumns() {
  // Stops ColWidthsChanged from copying the toolkit's widths back into the columns while
  // SetColWidths runs below.
  applyingWidths_ = true;
  // The toolkit grid keeps at least one column; with no visible column it stays blank.
  if (visible_.Count() > ColCount()) TCustomGrid::SetColCount(visible_.Count());
  ApplyFixedCols();
  TCustomGrid::SetColCount(std::max(1, visible_.Count()));
  for (int i = 0; i < visible_.Count(); ++i)
    SetColWidths(i, visible_[i]->width_);
  applyingWidths_ = false;
  Invalidate();
}

void TKStringGrid::RenumberPositions() {
  for (int i = 0; i < visible_.Count(); ++i)
    visible_[i]->position_ = i;
}

void TKStringGrid::RebuildVisibleColumns() {
  visible_.Clear();
  for (int i = 0; i < columns_->Count(); ++i) {
    TKGridColumn* column = columns_->Items(i);
    if (column->visible_) visible_.InsertByPosition(column);
  }
  RenumberPositions();
  ApplyColumns();
}

void TKStringGrid::ReselectFocusCell() {
  // The toolkit column is clamped to the last visible one. Example: Col 4 with 3 visible picks
  // visible_[2]. With none visible, active_ becomes null and no event fires.
  TKGridColumn* now =
      visible_.Count() == 0 ? nullptr : visible_[std::min(Col(), visible_.Count() - 1)];
  if (now == active_) return;
  TKGridColumn* old = active_;
  active_ = now;
  if (now) ActiveColChanged(old, now);
}

void TKStringGrid::ColumnAdded(TKGridColumn* column) {
  ApplyFixedCols();
}

void TKStringGrid::ColumnGone(TKGridColumn* column) {
  visible_.Remove(column);
  if (active_ == column) active_ = nullptr;
}

void TKStringGrid::MoveColumnTo(TKGridColumn* column, int position) {
  const int from = visible_.IndexOf(column);
  if (from < 0) return;
  // A position past the end goes to the last place. Example: 10 with 4 visible becomes 3.
  const int to = std::min(position, visible_.Count() - 1);
  visible_.Move(from, to);
  RenumberPositions();
  ApplyColumns();
  ReselectFocusCell();
}

void TKStringGrid::InvalidateColumn(const TKGridColumn* column) {
  const int position = visible_.IndexOf(column);
  if (position >= 0 && position < ColCount()) InvalidateCol(position);
}

void TKStringGrid::Loaded() {
  TCustomGrid::Loaded();
  RebuildVisibleColumns();
  ReselectFocusCell();
}

void TKStringGrid::ActiveColChanged(TKGridColumn* OldCol, TKGridColumn* NewCol) {
  if (OldCol) InvalidateColumn(OldCol);
  if (NewCol) InvalidateColumn(NewCol);
  if (OnActiveColChanged && CanFire()) OnActiveColChanged(this, OldCol, NewCol);
}

void TKStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  if (FromIndex >= visible_.Count() || ToIndex >= visible_.Count()) return;
  visible_.Move(FromIndex, ToIndex);
  RenumberPositions();
  if (OnColumnMoved && CanFire()) OnColumnMoved(this, FromIndex, ToIndex);
  Invalidate();
}

void TKStringGrid::RowMoved(int FromIndex, int ToIndex) {
  // Toolkit indices count the header, so a move from or to row 0 is ignored.
  if (empty_ || FromIndex < 1 || ToIndex < 1) return;
  // Grid rows F to T: data row F - 1 ends at data row T - 1.
  const int from = FromIndex - 1, to = ToIndex - 1;
  // Example, moving toolkit row 2 to 5: the row goes to data index 4, but OnRowMoved gets 5, the
  // slot in the list as it was before the row was taken out. Moving 5 to 2 reports 1.
  const int insertAt = FromIndex > ToIndex ? to : ToIndex;
  for (int i = 0; i < columns_->Count(); ++i) {
    auto& cells = columns_->Items(i)->cells_;
    // Each column moves its cell exactly as the toolkit moved the row, so cells stay matched with
    // userData_.
    TKGridColumn::TCell cell = std::move(cells[from]);
    cells.erase(cells.begin() + from);
    cells.insert(cells.begin() + to, std::move(cell));
  }
  void* data = userData_[from];
  userData_.erase(userData_.begin() + from);
  userData_.insert(userData_.begin() + to, data);
  if (OnRowMoved && CanFire()) OnRowMoved(this, from, insertAt);
  Invalidate();
}

void TKStringGrid::ColWidthsChanged() {
  if (applyingWidths_) return;
  // The user sized a column: the columns take the grid's widths.
  for (int i = 0; i < visible_.Count() && i < ColCount(); ++i)
    visible_[i]->width_ = ColWidths(i);
}

void TKStringGrid::RowHeightsChanged() {
  // One row's new height becomes every row's height.
  for (int r = 0; r < TCustomGrid::RowCount(); ++r) {
    const int h = RowHeights(r);
    if (h != DefaultRowHeight()) {
      SetDefaultRowHeight(h);
      return;
    }
  }
}

void TKStringGrid::FontChanged() {
  TCustomGrid::FontChanged();
  for (int i = 0; i < columns_->Count(); ++i) {
    TKGridColumn* column = columns_->Items(i);
    // Only columns marked as following the grid take its new font.
    if (column->parentFont_) column->CopyFont(column->font_, *Font());
  }
}

// ---- selection and editing ----

bool TKStringGrid::SelectCell(int ACol, int ARow) {
  // The toolkit keeps one column even when none is visible, so such a selection is refused.
  if (visible_.Count() == 0 || ACol >= visible_.Count()) {
    active_ = nullptr;
    return false;
  }
  // The blank row of an empty grid fires no OnSelectCell and repaints nothing, but the active
  // column still follows ACol.
  if (!empty_) {
    bool allow = true;
    if (OnSelectCell && CanFire()) OnSelectCell(this, ACol, ARow - 1, allow);
    if (!allow) return false;
    InvalidateRow(Row());
    InvalidateRow(ARow);
    HideButton();
  }
  TKGridColumn* column = visible_[ACol];
  if (column != active_) {
    TKGridColumn* old = active_;
    active_ = column;
    ActiveColChanged(old, column);
  }
  return true;
}

// ---- sorting ----

int TKStringGrid::CompareRows(const TSortKeys& keys, int a, int b) {
  // Key columns are compared in display order until one differs, and csDsc negates that key's
  // result. OnCompareRows then sees the final value and may replace it; it is called without the
  // CanFire check.
  int result = 0;
  for (int k = 0; k < keys.Columns.Count() && result == 0; ++k) {
    result = rtl::CompareText(keys.Texts[k][a], keys.Texts[k][b]);
    if (keys.Columns[k]->sortOrder_ == csDsc) result = -result;
  }
  if (OnCompareRows && keys.Columns.Count() > 0) OnCompareRows(keys.Columns, a, b, result);
  return result;
}

void TKStringGrid::QuickSort(TSortKeys& keys, int left, int right) {
  if (left >= right) return;
  // pivot is a row index, not a copied value, so it must follow the pivot row whenever a swap
  // moves it.
  int i = left, j = right, pivot = (left + right) / 2;
  while (i <= j) {
    // Both scans stay within left..right.
    while (i < right && CompareRows(keys, i, pivot) < 0)
      ++i;
    while (j > left && CompareRows(keys, j, pivot) > 0)
      --j;
    if (i < j) {
      // ExchangeRows without its repaint: the sort repaints the whole grid once it is done.
      SwapRows(i, j);
      for (auto& texts : keys.Texts)
        std::swap(texts[i], texts[j]);
      // Example: with pivot == i, after the swap the pivot's texts sit at j, so pivot becomes j.
      if (pivot == i)
        pivot = j;
      else if (pivot == j)
        pivot = i;
      ++i;
      --j;
    } else if (i == j) {
      if (i < right)
        ++i;
      else
        --j;
    } else {
      break;
    }
  }
  // The two parts left..j and i..right are sorted separately.
  QuickSort(keys, left, j);
  QuickSort(keys, i, right);
}

void TKStringGrid::Sort() {
  TSortKeys keys;
  for (int i = 0; i < visible_.Count(); ++i)
    if (visible_[i]->sortOrder_ != csNone) keys.Columns.Add(visible_[i]);
  if (keys.Columns.Count() > 0) {
    // Each cell converted once, not at each of the sort's n log n comparisons.
    for (int k = 0; k < keys.Columns.Count(); ++k) {
      // Texts[k] is indexed by data row, and QuickSort swaps it along with the rows.
      std::vector<std::string>& texts = keys.Texts.emplace_back();
      texts.reserve(RowCount());
      for (int row = 0; row < RowCount(); ++row)
        texts.push_back(keys.Columns[k]->GetRowText(row));
    }
    // An empty grid reports 0 rows, so this call sorts the range 0..-1 and does nothing.
    QuickSort(keys, 0, RowCount() - 1);
  }
  Invalidate();
}

void TKStringGrid::SortBusy() {
  // The destructor puts the cursor back even if Sort throws.
  THourGlass busy;
  Sort();
}
