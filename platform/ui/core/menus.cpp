/*
 * Keeps menu items in a tree whose parent links follow each add, insert and remove, and lays out,
 * paints and hit-tests a main menu's bar. BarLayout measures the bar afresh on each call in the
 * screen's menu font, so painting, MenuBarItemAt, ClickMenuBar and MenuBarItemLeft all see the
 * current captions and visibility. Popup menus are tracked by the current widget set, and the item
 * it returns is clicked. MenuBarNeighbour and MenuKeyAction decide where keys move in an open
 * menu.
 */
#include "platform/ui/core/menus.h"

#include <algorithm>

#include "platform/ui/core/application.h"
#include "platform/ui/core/drawtext.h"
#include "rtl/exception.h"

namespace {

// Space left and right of a caption in the bar.
constexpr int kMenuBarPadding = 7;

// Each visible top-level item with its span in the bar.
struct BarItem {
  TMenuItem* item;
  int left, right;
};

// Spans start at 0, relative to the bar's left edge, and skip hidden items. Each width is the
// caption's text without its "&" plus 7 on each side. A caption 20 wide gives 0..34, and the next
// item starts at 34.
std::vector<BarItem> BarLayout(const TMainMenu& menu) {
  TCanvas measure;
  if (Screen) measure.Font()->Assign(Screen->MenuFont());
  std::vector<BarItem> out;
  int x = 0;
  TMenuItem* root = menu.Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible) continue;
    int w = measure.TextWidth(StripPrefix(item->Caption)) + 2 * kMenuBarPadding;
    out.push_back(BarItem{item, x, x + w});
    x += w;
  }
  return out;
}

}  // namespace

TMenuItem::TMenuItem(rtl::TComponent* owner) : rtl::TComponent(owner) {}

// Each child's destructor calls Remove on this item, so items_ shrinks by one per pass and the
// loop ends.
TMenuItem::~TMenuItem() {
  while (!items_.empty())
    delete items_.back();
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (index < 0 || index > Count()) throw rtl::EListError("Menu index out of bounds");
  // Taking the item out of its old parent first keeps it in only one child list.
  if (item->parent_) item->parent_->Remove(item);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TMenuItem* TMenuItem::FindByAccelerator(char key) const {
  for (TMenuItem* item : items_)
    if (item->Visible && item->Enabled && AcceleratorOf(item->Caption) == key) return item;
  return nullptr;
}

void TMenuItem::Click() {
  if (Enabled && OnClick) OnClick(this);
}

// Only a menu's root item has menu_ set, so an item in a tree that hangs from no menu gives null.
TMenu* TMenuItem::Menu() const {
  const TMenuItem* root = this;
  while (root->parent_)
    root = root->parent_;
  return root->menu_;
}

// The root item has no owner, so the menu alone frees it, and with it every item still in the
// tree.
TMenu::TMenu(rtl::TComponent* owner) : rtl::TComponent(owner), items_(new TMenuItem(nullptr)) {
  items_->menu_ = this;
}

TMenu::~TMenu() {
  delete items_;
}

void TPopupMenu::Popup(int x, int y) {
  popupPoint_ = Point(x, y);
  if (OnPopup) OnPopup(this);
  // Without a widget set nothing shows, but popupPoint_ still holds the last place.
  if (TWidgetSet* ws = CurrentWidgetSet())
    if (TMenuItem* chosen = ws->TrackPopupMenu(*Items(), popupPoint_)) chosen->Click();
}

int MenuBarHeight(const TMainMenu& menu) {
  TMenuItem* root = menu.Items();
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i)->Visible) return kMenuBarHeight;
  return 0;
}

void PaintMenuBar(TCanvas& canvas, const TMainMenu& menu, const TRect& bar) {
  canvas.Brush()->SetColor(clMenu);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.FillRect(bar);
  if (Screen) canvas.Font()->Assign(Screen->MenuFont());
  for (const BarItem& b : BarLayout(menu)) {
    canvas.Font()->SetColor(b.item->Enabled ? clMenuText : clGrayText);
    TRect r{bar.Left + b.left, bar.Top, bar.Left + b.right, bar.Bottom};
    DrawText(&canvas, b.item->Caption, r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}

TMenuItem* MenuBarItemAt(const TMainMenu& menu, int x) {
  for (const BarItem& b : BarLayout(menu))
    if (x >= b.left && x < b.right) return b.item;
  return nullptr;
}

void ClickMenuBar(const TMainMenu& menu, int x) {
  if (TMenuItem* item = MenuBarItemAt(menu, x)) item->Click();
}

int MenuBarItemLeft(const TMainMenu& menu, const TMenuItem* item) {
  for (const BarItem& b : BarLayout(menu))
    if (b.item == item) return b.left;
  return -1;
}

TMenuItem* MenuBarNeighbour(const TMainMenu& menu, TMenuItem* item, int step) {
  const TMenuItem* root = menu.Items();
  const int n = root->Count();
  const int at = root->IndexOf(item);
  if (at < 0 || n == 0) return item;
  for (int i = 1; i < n; ++i) {
    // The index wraps in both directions: with n 4, at 0 and step -1, i 1 gives ((-1 % 4) + 4) % 4
    // = 3.
    TMenuItem* next = root->Items(((at + step * i) % n + n) % n);
    if (!next->Visible || !next->Enabled) continue;
    for (int j = 0; j < next->Count(); ++j)
      if (next->Items(j)->Visible) return next;
  }
  return item;
}

TMenuKeyAction MenuKeyAction(const TMenuItem& parent, WORD key, TShiftState shift, bool fromBar) {
  TMenuKeyAction action;
  // Ctrl with any key gives the empty action.
  if (shift.Contains(ssCtrl)) return action;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    action.Chosen = parent.FindByAccelerator(static_cast<char>(key));
    return action;
  }
  // Left and Right step only in a menu dropped from the bar, and only when none of its visible
  // items has children.
  if (!fromBar || (key != VK_LEFT && key != VK_RIGHT)) return action;
  // Right opens a submenu where there is one, and Left goes back from it: the menu's own keys.
  for (int i = 0; i < parent.Count(); ++i)
    if (parent.Items(i)->Visible && parent.Items(i)->Count() > 0) return action;
  action.Step = key == VK_LEFT ? -1 : 1;
  return action;
}
