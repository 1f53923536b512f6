/*
 * Implements a tree view whose nodes live in per-parent vectors of unique_ptr held by TTreeNodes,
 * with roots_ as the top list. The view keeps a flat list of the rows that show (nodes whose
 * ancestors are all expanded), an exact row count and the widest reach. NodeAdded, NodeRemoving,
 * ExpansionChanged and TextChanged patch these after each change where they can, and otherwise
 * leave them to be rebuilt by Rows() or Widest(). Each change then goes through ContentChanged,
 * which decides the scroll bars, clamps the scroll position and repaints; it is held off while an
 * update is open. Painting, hit testing and keys map rows to nodes through top_ and ItemHeight.
 */
#include "platform/ui/core/treeview.h"

#include <algorithm>

#include "platform/ui/core/drawtext.h"

namespace {

// Space around a label's text, and between an icon and the label.
constexpr int kLabelPadding = 2;
// The plus/minus box of a node with children.
constexpr int kButtonSize = 9;

// Compares byte by byte as unsigned, folding only ASCII a to z to upper case. For example, "abc"
// against "ABD" compares C (67) with D (68) and gives -1.
int CompareTextFolded(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part, the shorter text sorts first: "ab" before "abc".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// node's place in list, looked for from the end: a node's children are deleted last first, so
// deleting a node of n children costs n steps, not n * n / 2. REQUIRES: node is in list.
std::vector<std::unique_ptr<TTreeNode>>::iterator FindFromBack(
    std::vector<std::unique_ptr<TTreeNode>>& list, const TTreeNode* node) {
  auto it = list.end();
  while (it != list.begin())
    if ((--it)->get() == node) break;
  return it;
}

}  // namespace

// ---- TTreeNode ----

TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const std::string& value) {
  if (value == text_) return;
  TCustomTreeView* v = TreeView();
  // The old width counts only if it was measured under the current font generation. Otherwise -1
  // tells TextChanged that the node may have been the widest.
  const int oldWidth = v && widthGen_ == v->fontGen_ ? textWidth_ : -1;
  text_ = value;
  // Resets the cached width's generation so that TextWidthOf measures the new text.
  widthGen_ = 0;
  if (v) {
    v->TextChanged(this, oldWidth);
    v->ContentChanged();
  }
}

// A linear search of the sibling list, giving -1 when the node is not in it.
int TTreeNode::Index() const {
  auto& list = owner_->SiblingsOf(parent_);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

// The number of ancestors: 0 for a root.
int TTreeNode::Level() const {
  int n = 0;
  for (TTreeNode* p = parent_; p; p = p->parent_)
    ++n;
  return n;
}

TTreeNode* TTreeNode::GetNextSibling() const {
  auto& list = owner_->SiblingsOf(parent_);
  int i = Index();
  return i + 1 < static_cast<int>(list.size()) ? list[i + 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  auto& list = owner_->SiblingsOf(parent_);
  int i = Index();
  return i > 0 ? list[i - 1].get() : nullptr;
}

// Pre-order over every node, expanded or not: the first child, else the next sibling of this node
// or of its nearest ancestor that has one. Count and Item walk with it.
TTreeNode* TTreeNode::GetNext() const {
  if (!children_.empty()) return children_[0].get();
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

void TTreeNode::SetExpanded(bool value) {
  if (value == expanded_) return;
  TCustomTreeView* v = TreeView();
  // OnExpanding or OnCollapsing can veto the change, leaving the node as it was.
  if (value ? !v->CanExpand(this) : !v->CanCollapse(this)) return;
  expanded_ = value;
  // The row count is brought up to date before the selection moves below, because SetSelected
  // scrolls through RowOf and Rows.
  v->ExpansionChanged(this);
  // A collapsed branch gives the selection to the node that closed over it.
  if (!value && v->selected_ && v->selected_ != this) {
    for (TTreeNode* p = v->selected_->parent_; p; p = p->parent_)
      if (p == this) {
        v->SetSelected(this);
        break;
      }
  }
  v->ContentChanged();
  if (value) {
    // OnExpanded or OnCollapsed fires last, after the rows and the scroll bars reflect the change.
    v->Expand(this);
  } else {
    v->Collapse(this);
  }
}

// Parents expand before their children. A vetoed parent still lets its children be expanded,
// though their rows stay hidden.
void TTreeNode::Expand(bool recurse) {
  SetExpanded(true);
  if (recurse)
    for (auto& c : children_)
      c->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
  // Deepest nodes collapse first, so each descendant's collapse events fire before the node's own.
  if (recurse)
    for (auto& c : children_)
      c->Collapse(true);
  SetExpanded(false);
}

// Whether the node has a row (every ancestor expanded), not whether it lies in the scrolled view.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = parent_; p; p = p->parent_)
    if (!p->expanded_) return false;
  return true;
}

void TTreeNode::MakeVisible() {
  // Expands ancestors from the nearest upward. If any expansion is vetoed, RowOf gives -1 and
  // ScrollTo does nothing.
  for (TTreeNode* p = parent_; p; p = p->parent_)
    p->Expand(false);
  TreeView()->ScrollTo(this);
}

bool TTreeNode::Selected() const {
  return TreeView()->selected_ == this;
}

bool TTreeNode::Focused() const {
  return Selected() && TreeView()->Focused();
}

bool TTreeNode::DropTarget() const {
  return TreeView()->dropTarget_ == this;
}

void TTreeNode::Delete() {
  owner_->Delete(this);
}

TCustomTreeView* TTreeNode::TreeView() const {
  return owner_->view_;
}

// Empty when the node has no row, lies above top_ or starts below the client area. For example,
// row 5 with top_ 2 and height 18 gives y = 54. The label is the text's width plus the padding on
// both sides, after the icon.
TRect TTreeNode::DisplayRect(bool textOnly) const {
  TCustomTreeView* v = TreeView();
  int row = v->RowOf(this);
  if (row < 0 || row < v->top_) return TRect{};
  int h = v->ItemHeight();
  int y = (row - v->top_) * h;
  if (y >= v->ClientHeight()) return TRect{};
  if (!textOnly) return TRect{0, y, v->ClientWidth(), y + h};
  int left = v->ItemLeft(this) + v->IconWidth();
  return TRect{left, y, left + v->TextWidthOf(this) + 2 * kLabelPadding, y + h};
}

// ---- TTreeNodes ----

TTreeNodes::~TTreeNodes() {
  // clearing_ is set first, so that a Delete reached while the nodes are destroyed takes the path
  // without selection handling or ContentChanged.
  clearing_ = true;
  roots_.clear();
}

TTreeNode* TTreeNodes::InsertNode(TTreeNode* parent, int index, const std::string& text,
                                  void* data) {
  // CreateNode lets a derived view supply its own node type. The fields are filled in before
  // insertion so that CompareNodes can see the text.
  auto node = view_->CreateNode();
  node->owner_ = this;
  node->parent_ = parent;
  node->text_ = text;
  node->Data = data;
  auto& list = SiblingsOf(parent);
  if (view_->sortType_ == stText || view_->sortType_ == stBoth) {
    // Its sorted place, after the nodes that compare equal.
    TTreeNode* raw = node.get();
    // Sorting ignores the index asked for. For example, inserting "b" among "a", "b", "b", "c"
    // places it at 3.
    index = 0;
    while (index < static_cast<int>(list.size()) &&
           view_->CompareNodes(list[index].get(), raw) <= 0)
      ++index;
  }
  // An index out of range goes to the nearest end: -1 becomes 0, and 99 becomes the list's size.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  TTreeNode* raw = node.get();
  list.insert(list.begin() + index, std::move(node));
  // NodeAdded must run after insertion: it tests whether the node is the last of its siblings.
  view_->NodeAdded(raw);
  view_->ContentChanged();
  return raw;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text) {
  return AddObject(sibling, text, nullptr);
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data) {
  // A null sibling adds to the roots.
  TTreeNode* parent = sibling ? sibling->parent_ : nullptr;
  return InsertNode(parent, static_cast<int>(SiblingsOf(parent).size()), text, data);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* sibling, const std::string& text) {
  return InsertNode(sibling ? sibling->parent_ : nullptr, 0, text, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
  return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data) {
  return InsertNode(parent, static_cast<int>(SiblingsOf(parent).size()), text, data);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const std::string& text) {
  return InsertNode(parent, 0, text, nullptr);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::string& text) {
  if (!sibling) return Add(nullptr, text);
  // Takes the sibling's place, so the new node goes before it, unless the sort places it
  // elsewhere.
  return InsertNode(sibling->parent_, sibling->Index(), text, nullptr);
}

void TTreeNodes::Delete(TTreeNode* node) {
  if (!node) return;
  // Children first, newest last: each goes through this same path, as one update, so the scroll
  // bars are decided once, with the node's own deletion.
  if (!node->children_.empty()) {
    // With updating_ raised, each child's ContentChanged returns early. If an OnDeletion handler
    // throws, the count is restored and ContentChanged runs once before the exception goes on.
    ++updating_;
    try {
      while (!node->children_.empty())
        Delete(node->children_.back().get());
    } catch (...) {
      --updating_;
      if (!clearing_) view_->ContentChanged();
      throw;
    }
    --updating_;
  }
  if (!clearing_) {
    // The replacement selection is found while the node is still in its list, since GetNextSibling
    // and GetPrevSibling search that list.
    TTreeNode* next = nullptr;
    if (view_->selected_ == node) {
      next = node->GetNextSibling();
      if (!next) next = node->GetPrevSibling();
      if (!next) next = node->parent_;
    }
    // The order matters: OnDeletion sees the node still in the tree; NodeGone clears the view's
    // pointers to it; and NodeRemoving reads its Level and visibility while it is still linked.
    view_->Delete(node);
    view_->NodeGone(node);
    view_->NodeRemoving(node);
    auto& list = SiblingsOf(node->parent_);
    const auto i = FindFromBack(list, node);
    // owned keeps the node alive to the end of this block, after it has left its list.
    auto owned = std::move(*i);
    list.erase(i);
    if (view_->selected_ == node) {
      // Cleared before SetSelected so that a vetoed change leaves no selection rather than a
      // pointer to the deleted node.
      view_->selected_ = nullptr;
      if (next) view_->SetSelected(next);
    }
    view_->ContentChanged();
    return;
  }
  // While clearing, the node is erased and destroyed at once, with no selection handling and no
  // ContentChanged.
  view_->Delete(node);
  view_->NodeGone(node);
  view_->NodeRemoving(node);
  auto& list = SiblingsOf(node->parent_);
  list.erase(FindFromBack(list, node));
}

void TTreeNodes::Clear() {
  clearing_ = true;
  try {
    // Roots are removed last first, which makes FindFromBack's search one step each.
    while (!roots_.empty())
      Delete(roots_.back().get());
  } catch (...) {
    // clearing_ is reset before rethrowing so that later deletions take the normal path.
    clearing_ = false;
    throw;
  }
  clearing_ = false;
  // ContentChanged runs once for the whole clear, after selected_, top_ and left_ are reset.
  view_->selected_ = nullptr;
  view_->top_ = 0;
  view_->left_ = 0;
  view_->ContentChanged();
}

// Counts every node, collapsed branches included, so each call walks the whole tree.
int TTreeNodes::Count() const {
  int n = 0;
  for (TTreeNode* node = GetFirstNode(); node; node = node->GetNext())
    ++n;
  return n;
}

// The node at index in pre-order, or null past the end; an index of 0 or less gives the first
// node.
TTreeNode* TTreeNodes::Item(int index) const {
  TTreeNode* node = GetFirstNode();
  while (node && index-- > 0)
    node = node->GetNext();
  return node;
}

void TTreeNodes::EndUpdate() {
  // Calls beyond the matching BeginUpdate are ignored; the last closing call runs ContentChanged.
  if (updating_ > 0 && --updating_ == 0) view_->ContentChanged();
}

void TTreeNodes::Sort(std::vector<std::unique_ptr<TTreeNode>>& list, bool recurse) {
  // OrderChanged runs before the nodes move. The stable sort keeps nodes that compare equal in
  // their order.
  view_->OrderChanged();
  std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
    return view_->CompareNodes(a.get(), b.get()) < 0;
  });
  if (recurse)
    for (auto& n : list)
      Sort(n->children_, true);
}

// ---- TCustomTreeView ----

TCustomTreeView::TCustomTreeView(rtl::TComponent* owner) : TCustomControl(owner), items_(this) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetColor(clWindow);
  scrollBars_.Style = ssBoth;
  // The vertical bar's position is a row index; the horizontal one's is a pixel offset.
  scrollBars_.OnRange = [this](TScrollBarKind kind) { return ScrollRangeOf(kind); };
  scrollBars_.OnScroll = [this](TScrollBarKind kind, int position) {
    if (kind == sbVertical) {
      top_ = position;
      ClampTop();
    } else {
      SetScrollOffset(position);
    }
    Invalidate();
  };
  SetControlScrollBars(&scrollBars_);
  SetBounds(0, 0, 121, 97);
}

TCustomTreeView::~TCustomTreeView() {
  // Clear runs while the view's members are still alive, so OnDeletion can fire for each node.
  items_.Clear();
}

void TCustomTreeView::SetIndent(int value) {
  // Negative values become 0. A node's reach includes its level times the indent, so a new indent
  // leaves widest_ to be measured again.
  value = std::max(0, value);
  if (value != indent_) widestCurrent_ = false;
  indent_ = value;
  ContentChanged();
}

void TCustomTreeView::SetImages(TCustomImageList* value) {
  // Registers for free notification so that Notification drops images_ when the image list is
  // destroyed.
  if (images_) RemoveFreeNotification(images_);
  images_ = value;
  if (images_) FreeNotification(images_);
  ContentChanged();
}

void TCustomTreeView::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation == rtl::TOperation::opRemove && component == images_) images_ = nullptr;
}

void TCustomTreeView::SetSortType(TSortType value) {
  sortType_ = value;
  // Sorts only for stText and stBoth. Other values leave the order as it is, and later inserts
  // take the index asked for.
  if (value == stText || value == stBoth) AlphaSort();
}

void TCustomTreeView::AlphaSort() {
  items_.Sort(items_.roots_, true);
  Invalidate();
}

int TCustomTreeView::CompareNodes(TTreeNode* n1, TTreeNode* n2) {
  if (OnCompare) {
    // The handler's result starts at 0 (equal) when it sets none.
    int result = 0;
    OnCompare(this, n1, n2, 0, result);
    return result;
  }
  return CompareTextFolded(n1->Text(), n2->Text());
}

std::unique_ptr<TTreeNode> TCustomTreeView::CreateNode() {
  return std::make_unique<TTreeNode>(&items_);
}

bool TCustomTreeView::CanChange(TTreeNode* Node) {
  bool allow = true;
  // OnChanging can veto by clearing allow. With no handler, or when CanFire is false, the change
  // is allowed.
  if (OnChanging && CanFire()) OnChanging(this, Node, allow);
  return allow;
}

void TCustomTreeView::Change(TTreeNode* Node) {
  if (OnChange && CanFire()) OnChange(this, Node);
}

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
  bool allow = true;
  // The expansion events are not gated by CanFire, unlike the change and deletion events.
  if (OnExpanding) OnExpanding(this, Node, allow);
  return allow;
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node) {
  bool allow = true;
  if (OnCollapsing) OnCollapsing(this, Node, allow);
  return allow;
}

void TCustomTreeView::Expand(TTreeNode* Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

void TCustomTreeView::Collapse(TTreeNode* Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}

void TCustomTreeView::Delete(TTreeNode* Node) {
  if (OnDeletion && CanFire()) OnDeletion(this, Node);
}

void TCustomTreeView::NodeGone(TTreeNode* node) {
  // Clears the view's own pointers to a node about to be erased, so none is left pointing at it.
  if (dropTarget_ == node) dropTarget_ = nullptr;
  if (hot_ == node) hot_ = nullptr;
  if (toolTip_ == node) toolTip_ = nullptr;
}

void TCustomTreeView::SetSelected(TTreeNode* node) {
  // A null node clears the selection. A vetoed change leaves the selection as it was.
  if (node == selected_) return;
  if (!CanChange(node)) return;
  selected_ = node;
  // Expands the node's ancestors and scrolls it into view before OnChange fires.
  if (node) node->MakeVisible();
  Invalidate();
  Change(node);
}

void TCustomTreeView::SetDropTarget(TTreeNode* node) {
  if (node == dropTarget_) return;
  dropTarget_ = node;
  Invalidate();
}

// ---- rows and width ----
//
// rowCount_ is exact after every change. rows_ (with each node's row_) is current while
// rowsCurrent_ holds; a row added or deleted at the end keeps it current, any other change to
// the rows leaves it to be made again by the next Rows(). widest_ is the largest reach among the
// rows while widestCurrent_ holds; what can only widen the content takes the larger of the two,
// what may narrow it leaves it to the next Widest().

const std::vector<TTreeNode*>& TCustomTreeView::Rows() const {
  if (rowsCurrent_) return rows_;
  rows_.clear();
  // rowCount_ is exact, so one reservation covers the rebuild.
  rows_.reserve(static_cast<size_t>(rowCount_));
  // Depth first without recursion: a stack of (list, next index).
  std::vector<std::pair<const std::vector<std::unique_ptr<TTreeNode>>*, size_t>> stack;
  stack.emplace_back(&items_.roots_, 0);
  while (!stack.empty()) {
    // list and next refer into the stack's last entry. next is advanced before emplace_back, which
    // may reallocate the stack, and neither is used afterwards.
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    TTreeNode* node = (*list)[next++].get();
    // Stores each node's row so that RowOf costs one lookup. For example, roots A (expanded, with
    // A1 and A2) and B give rows 0 to 3: A, A1, A2, B.
    node->row_ = static_cast<int>(rows_.size());
    rows_.push_back(node);
    if (node->expanded_ && !node->children_.empty()) stack.emplace_back(&node->children_, 0);
  }
  rowsCurrent_ = true;
  return rows_;
}

int TCustomTreeView::RowOf(const TTreeNode* node) const {
  // The visibility test comes first: a node in a collapsed branch can keep a stale row_. The
  // rows[row] == node test catches other stale values.
  if (!node->IsVisible()) return -1;
  const std::vector<TTreeNode*>& rows = Rows();
  const int row = node->row_;
  return row >= 0 && row < static_cast<int>(rows.size()) && rows[row] == node ? row : -1;
}

void TCustomTreeView::CheckMeasurer() const {
  // A different widget set may measure text differently, so every cached width and widest_ are
  // made stale.
  if (CurrentWidgetSet() == measuredBy_) return;
  measuredBy_ = CurrentWidgetSet();
  ++fontGen_;
  widestCurrent_ = false;
}

int TCustomTreeView::TextWidthOf(const TTreeNode* node) const {
  CheckMeasurer();
  // Each node caches its width under the font generation it was measured in.
  if (node->widthGen_ != fontGen_) {
    TCanvas measure;
    measure.SetFont(*Font());
    node->textWidth_ = measure.TextWidth(node->text_);
    node->widthGen_ = fontGen_;
  }
  return node->textWidth_;
}

// Adds the rows that show under node: descends only into expanded children, and measures each
// reach at its level when asked.
void TCustomTreeView::CountBelow(const TTreeNode* node, int level, bool measure, int& count,
                                 int& widest) const {
  for (auto& c : node->children_) {
    ++count;
    if (measure) widest = std::max(widest, ReachOf(c.get(), level));
    if (c->expanded_) CountBelow(c.get(), level + 1, measure, count, widest);
  }
}

int TCustomTreeView::Widest() const {
  CheckMeasurer();
  if (widestCurrent_) return widest_;
  // An empty tree leaves kNoRows as the widest.
  int widest = kNoRows, count = 0;
  for (auto& n : items_.roots_) {
    ++count;
    widest = std::max(widest, ReachOf(n.get(), 0));
    if (n->expanded_) CountBelow(n.get(), 1, true, count, widest);
  }
  widest_ = widest;
  widestCurrent_ = true;
  return widest_;
}

void TCustomTreeView::NodeAdded(TTreeNode* node) {
  if (!node->IsVisible()) return;  // under a collapsed node: no row
  ++rowCount_;
  // A new node has no children, so it adds exactly one row and can only widen the content.
  if (widestCurrent_) widest_ = std::max(widest_, ReachOf(node, node->Level()));
  // The last row when it and each of its ancestors is the last of its siblings.
  bool last = true;
  // For example, the last child of the last root is the last row, and so it can be appended to
  // rows_.
  for (const TTreeNode* n = node; n && last; n = n->parent_)
    last = items_.SiblingsOf(n->parent_).back().get() == n;
  if (rowsCurrent_ && last) {
    node->row_ = static_cast<int>(rows_.size());
    rows_.push_back(node);
  } else {
    rowsCurrent_ = false;
  }
}

void TCustomTreeView::NodeRemoving(TTreeNode* node) {
  // Delete removes children first, so a node reaching here has no children and takes exactly one
  // row.
  if (!node->IsVisible()) return;
  --rowCount_;
  if (rowsCurrent_ && !rows_.empty() && rows_.back() == node) {
    rows_.pop_back();
  } else {
    rowsCurrent_ = false;
  }
  // Only a node that reached the widest can narrow the content.
  if (widestCurrent_ && ReachOf(node, node->Level()) >= widest_) widestCurrent_ = false;
}

void TCustomTreeView::ExpansionChanged(TTreeNode* node) {
  if (!node->IsVisible()) return;  // its children had no rows and get none
  int count = 0, widest = kNoRows;
  // Runs after expanded_ has changed and counts the descendants whose rows appear or disappear.
  // For example, 3 children, one of them expanded with 2 children of its own, give 5.
  CountBelow(node, node->Level() + 1, widestCurrent_, count, widest);
  if (count == 0) return;
  rowsCurrent_ = false;
  if (node->expanded_) {
    rowCount_ += count;
    if (widestCurrent_) widest_ = std::max(widest_, widest);
  } else {
    rowCount_ -= count;
    if (widestCurrent_ && widest >= widest_) widestCurrent_ = false;
  }
}

void TCustomTreeView::TextChanged(TTreeNode* node, int oldWidth) {
  if (!node->IsVisible() || !widestCurrent_) return;
  const int level = node->Level();
  const int reach = ReachOf(node, level);
  if (reach >= widest_) {
    widest_ = reach;
  } else if (oldWidth < 0 || level * indent_ + oldWidth >= widest_) {
    widestCurrent_ = false;  // it may have been the widest
  }
}

int TCustomTreeView::ItemHeight() const {
  TCanvas measure;
  measure.SetFont(*Font());
  // "Wg" measures a line with its ascent and descent. An image list taller than that sets the
  // height instead.
  int h = measure.TextHeight("Wg") + 2 * kLabelPadding;
  if (images_) h = std::max(h, images_->Height + 1);
  return h;
}

int TCustomTreeView::VisibleCount() const {
  int h = ItemHeight();
  // Counts whole rows only; a height of 0 gives 0.
  return h > 0 ? ClientHeight() / h : 0;
}

int TCustomTreeView::IconWidth() const {
  return images_ ? images_->Width + kLabelPadding : 0;
}

int TCustomTreeView::ItemLeft(const TTreeNode* node) const {
  // The x of the icon or label. For example, level 1 with ShowRoot, indent 19 and left_ 0 gives
  // 57; the button sits in the indent just left of it.
  return (node->Level() + (ShowRoot ? 1 : 0)) * indent_ - left_;
}

int TCustomTreeView::ContentWidth() const {
  // With no rows there is nothing to scroll sideways.
  if (rowCount_ == 0) return 0;
  return Widest() + (ShowRoot ? indent_ : 0) + IconWidth() + 2 * kLabelPadding;
}

void TCustomTreeView::ContentChanged() {
  // Inside an update, the whole work waits for EndUpdate.
  if (items_.updating_ > 0) return;
  // The client area is re-laid only when a scroll bar came or went.
  if (!Destroying() && DecideScrollBars()) ClientAreaChanged();
  ClampTop();
  Invalidate();
}

bool TCustomTreeView::DecideScrollBars() {
  const int rows = rowCount_;
  const int h = ItemHeight();
  const int width = ContentWidth();
  // Called with a candidate client size, the callback says whether the content fits: all rows in
  // the height, the content width in the width.
  return scrollBars_.Decide([&](TScrollBarKind kind, int w, int hh) {
    return kind == sbVertical ? rows * h <= hh : width <= w;
  });
}

TScrollRange TCustomTreeView::ScrollRangeOf(TScrollBarKind kind) const {
  if (kind == sbVertical) {
    // Vertical range in rows, paging by the rows that show; horizontal range in pixels, stepping
    // by the indent.
    const int visible = std::max(1, VisibleCount());
    return TScrollRange{rowCount_ - visible, visible, top_, 1};
  }
  return TScrollRange{ContentWidth() - ClientWidth(), ClientWidth(), left_, std::max(1, indent_)};
}

void TCustomTreeView::SetScrollOffset(int value) {
  value = std::clamp(value, 0, std::max(0, ContentWidth() - ClientWidth()));
  if (value == left_) return;
  left_ = value;
  Invalidate();
}

void TCustomTreeView::Resize() {
  // The bars are decided before clamping, because the clamp depends on the client size they leave.
  DecideScrollBars();  // a bar that comes or goes is part of this change of size
  ClampTop();
  TCustomControl::Resize();
}

void TCustomTreeView::FontChanged() {
  TCustomControl::FontChanged();
  // Widths cached under the old font become stale.
  ++fontGen_;
  widestCurrent_ = false;
  ContentChanged();
}

TTreeNode* TCustomTreeView::TopItem() const {
  const std::vector<TTreeNode*>& rows = Rows();
  // Null when top_ is past the rows, as in an empty tree.
  return top_ < static_cast<int>(rows.size()) ? rows[top_] : nullptr;
}

void TCustomTreeView::SetTopItem(TTreeNode* node) {
  int row = node ? RowOf(node) : -1;
  if (row < 0) return;
  top_ = row;
  ClampTop();
  Invalidate();
}

void TCustomTreeView::ClampTop() {
  // Keeps the last page full. For example, 20 rows with 8 showing limit top_ to 12.
  top_ = std::clamp(top_, 0, std::max(0, rowCount_ - std::max(1, VisibleCount())));
  left_ = std::clamp(left_, 0, std::max(0, ContentWidth() - ClientWidth()));
}

void TCustomTreeView::ScrollTo(TTreeNode* node) {
  int row = RowOf(node);
  if (row < 0) return;
  int visible = std::max(1, VisibleCount());
  // Scrolls only as far as needed. For example, 8 visible rows with top_ 0 and row 10 give top_ 3.
  if (row < top_) top_ = row;
  if (row >= top_ + visible) top_ = row - visible + 1;
  ClampTop();
  Invalidate();
}

THitTests TCustomTreeView::GetHitTestInfoAt(int x, int y) const {
  THitTests hit;
  if (y < 0) hit.Include(htAbove);
  if (y >= ClientHeight()) hit.Include(htBelow);
  if (x < 0) hit.Include(htToLeft);
  if (x >= ClientWidth()) hit.Include(htToRight);
  // A point outside the client area reports only its side.
  if (!hit.Empty()) return hit;
  const std::vector<TTreeNode*>& rows = Rows();
  int row = top_ + y / ItemHeight();
  if (row >= static_cast<int>(rows.size())) return THitTests{htNowhere};
  TTreeNode* node = rows[row];
  int left = ItemLeft(node);
  TRect label = node->DisplayRect(true);
  // Zones run from the left: the indent, the button column (the indent just before the item), the
  // icon, the label, then the space to its right.
  if (x < left - indent_) {
    hit.Include(htOnIndent);
  } else if (x < left) {
    hit.Include(node->HasChildren() && ShowButtons ? htOnButton : htOnIndent);
  } else if (x < left + IconWidth()) {
    hit.Include(htOnIcon);
    hit.Include(htOnItem);
  } else if (x < label.Right) {
    hit.Include(htOnLabel);
    hit.Include(htOnItem);
  } else {
    hit.Include(htOnRight);
  }
  return hit;
}

TTreeNode* TCustomTreeView::GetNodeAt(int x, int y) const {
  THitTests hit = GetHitTestInfoAt(x, y);
  if (hit.Contains(htAbove) || hit.Contains(htBelow) || hit.Contains(htNowhere) ||
      hit.Contains(htToLeft) || hit.Contains(htToRight))
    return nullptr;
  // A click on the indent, the button or the space to the right finds a node only with RowSelect.
  if (!hit.Contains(htOnItem) && !RowSelect) return nullptr;
  const std::vector<TTreeNode*>& rows = Rows();
  return rows[top_ + y / ItemHeight()];
}

// ---- painting ----

bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State,
                                     TCustomDrawStage Stage, bool& PaintImages) {
  bool defaultDraw = true;
  if (OnAdvancedCustomDrawItem && CanFire())
    OnAdvancedCustomDrawItem(this, Node, State, Stage, PaintImages, defaultDraw);
  return defaultDraw;
}

void TCustomTreeView::Paint() {
  TCanvas* c = Canvas();
  // The background is filled once. Rows are then drawn from top_ until one would start below the
  // client area.
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  const std::vector<TTreeNode*>& rows = Rows();
  const int h = ItemHeight();
  const bool focused = Focused();
  for (int i = top_; i < static_cast<int>(rows.size()); ++i) {
    int y = (i - top_) * h;
    if (y >= ClientHeight()) break;
    TTreeNode* node = rows[i];
    TCustomDrawState state;
    // A drop target hides the selection's highlight and takes the highlight itself.
    bool showSelected = node == selected_ && (focused || !HideSelection) && !dropTarget_;
    if (showSelected || node == dropTarget_) state.Include(cdsSelected);
    if (node == dropTarget_) state.Include(cdsMarked);
    if (node == selected_ && focused) state.Include(cdsFocused);
    if (HotTrack && node == hot_) state.Include(cdsHot);
    c->SetFont(*Font());
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    if (state.Contains(cdsSelected)) {
      // An unfocused selection shows in the button face with the usual text colour.
      c->Brush()->SetColor(focused || node == dropTarget_ ? clHighlight : clBtnFace);
      c->Font()->SetColor(focused || node == dropTarget_ ? clHighlightText : Font()->Color());
    } else if (state.Contains(cdsHot)) {
      c->Font()->SetColor(clHighlight);
      TFontStyles st = c->Font()->Style();
      st.Include(fsUnderline);
      c->Font()->SetStyle(st);
    }
    bool paintImages = true;
    // A handler that clears defaultDraw takes over the item's drawing. The post-paint call fires
    // either way.
    if (CustomDrawItem(node, state, cdPrePaint, paintImages)) {
      int left = ItemLeft(node);
      // The button of a node with children.
      if (ShowButtons && node->HasChildren() && (ShowRoot || node->Level() > 0)) {
        TCanvas& cv = *c;
        TColor brush = cv.Brush()->Color();
        // Centred in the indent column and the row. For example, an indent of 19 puts the 9-pixel
        // box 5 pixels in.
        TRect box = Bounds(left - indent_ + (indent_ - kButtonSize) / 2, y + (h - kButtonSize) / 2,
                           kButtonSize, kButtonSize);
        TRect frame = box;
        Frame3D(cv, frame, clGray, clGray, 1);
        cv.Pen()->SetColor(clWindowText);
        int mid = box.Top + kButtonSize / 2;
        cv.MoveTo(box.Left + 2, mid);
        cv.LineTo(box.Right - 2, mid);
        // The horizontal bar draws always, making a minus; a collapsed node adds the vertical bar
        // for a plus.
        if (!node->expanded_) {
          int cx = box.Left + kButtonSize / 2;
          cv.MoveTo(cx, box.Top + 2);
          cv.LineTo(cx, box.Bottom - 2);
        }
        cv.Brush()->SetColor(brush);
      }
      if (paintImages && images_) {
        int index =
            node == selected_ && node->SelectedIndex >= 0 ? node->SelectedIndex : node->ImageIndex;
        images_->Draw(c, left, y + (h - images_->Height) / 2, index);
      }
      TRect label = node->DisplayRect(true);
      if (RowSelect && state.Contains(cdsSelected)) label = TRect{0, y, ClientWidth(), y + h};
      if (state.Contains(cdsSelected)) c->FillRect(label);
      c->Brush()->SetStyle(bsClear);
      // The text keeps the label's bounds even when RowSelect widens the highlight.
      TRect text = node->DisplayRect(true).Inflate(-kLabelPadding, 0);
      DrawText(c, node->Text(), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
      if (state.Contains(cdsFocused)) c->DrawFocusRect(label);
    }
    CustomDrawItem(node, state, cdPostPaint, paintImages);
  }
}

// ---- input ----

void TCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // The second press of a double click is left to DblClick, which toggles the selected node.
  if (Shift.Contains(ssDouble)) return;
  THitTests hit = GetHitTestInfoAt(X, Y);
  // A press on the button toggles the node without changing the selection.
  if (Button == mbLeft && hit.Contains(htOnButton)) {
    const std::vector<TTreeNode*>& rows = Rows();
    TTreeNode* node = rows[top_ + Y / ItemHeight()];
    node->SetExpanded(!node->Expanded());
    return;
  }
  if (TTreeNode* node = GetNodeAt(X, Y)) SetSelected(node);
}

void TCustomTreeView::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  TTreeNode* node = GetNodeAt(X, Y);
  if (HotTrack && node != hot_) {
    hot_ = node;
    Invalidate();
  }
  // A label cut off at the right edge shows whole in the tooltip.
  TTreeNode* tip = nullptr;
  // The tooltip node is the hovered label that runs past the right edge.
  if (ToolTips && node && node->DisplayRect(true).Right > ClientWidth()) tip = node;
  toolTip_ = tip;
}

void TCustomTreeView::MouseLeave() {
  if (hot_) Invalidate();
  hot_ = nullptr;
  toolTip_ = nullptr;
}

void TCustomTreeView::DblClick() {
  TCustomControl::DblClick();
  if (selected_ && selected_->HasChildren()) selected_->SetExpanded(!selected_->Expanded());
}

bool TCustomTreeView::DoMouseWheel(TShiftState, int WheelDelta, TPoint) {
  // Three rows for each notch of 120; a partial notch such as 60 scrolls nothing. A positive delta
  // scrolls up.
  top_ -= WheelDelta / 120 * 3;
  ClampTop();
  Invalidate();
  return true;
}

void TCustomTreeView::KeyDown(WORD& Key, TShiftState Shift) {
  const std::vector<TTreeNode*>& rows = Rows();
  if (rows.empty()) return;
  // With no selection, row is -1: Down selects the first row, and Up is clamped to it.
  int row = selected_ ? RowOf(selected_) : -1;
  int last = static_cast<int>(rows.size()) - 1;
  // A page is one row less than those that show, keeping one row in view from before.
  int page = std::max(1, VisibleCount() - 1);
  auto go = [&](int r) { SetSelected(rows[std::clamp(r, 0, last)]); };
  switch (Key) {
    case VK_UP:
      go(row - 1);
      break;
    case VK_DOWN:
      go(row + 1);
      break;
    case VK_PRIOR:
      go(row - page);
      break;
    case VK_NEXT:
      go(row + page);
      break;
    case VK_HOME:
      go(0);
      break;
    case VK_END:
      go(last);
      break;
    // Left collapses an expanded node, or else moves to its parent.
    case VK_LEFT:
      if (!selected_) return;
      if (selected_->Expanded() && selected_->HasChildren()) {
        selected_->Collapse(false);
      } else if (selected_->Parent()) {
        SetSelected(selected_->Parent());
      }
      break;
    // Right expands a collapsed node, or else moves to its first child.
    case VK_RIGHT:
      if (!selected_ || !selected_->HasChildren()) return;
      if (!selected_->Expanded()) {
        selected_->Expand(false);
      } else {
        SetSelected(selected_->GetFirstChild());
      }
      break;
    default:
      return;
  }
  // Only keys handled above are consumed; others go on.
  Key = 0;
}

void TCustomTreeView::KeyPress(char& Key) {
  if (!selected_) return;
  // Key is left unchanged after these, so the character still goes on.
  if (Key == '+') selected_->Expand(false);
  if (Key == '-') selected_->Collapse(false);
}
