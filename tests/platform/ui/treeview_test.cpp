#include "platform/ui/core/treeview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/application.h"
#include "platform/ui/testkit/testkit.h"

namespace {

using uitest::TTestApp;

// A shown form with a 200 x 160 tree (rows 16 high, indent 19, no images):
//   All            row 0
//     host-a       row 1
//     host-b       row 2
//   Other          row 3 (collapsed, one child)
struct TreeFixture {
  TTestApp kit;
  TForm* form;
  TTreeView* tree;
  TTreeNode *all, *a, *b, *other, *hidden;
  TreeFixture() {
    kit.App.CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(0, 0, 200, 160);
    all = tree->Items()->Add(nullptr, "All");
    a = tree->Items()->AddChild(all, "host-a");
    b = tree->Items()->AddChild(all, "host-b");
    other = tree->Items()->Add(nullptr, "Other");
    hidden = tree->Items()->AddChild(other, "inner");
    all->Expand(false);
    form->Show();
    tree->SetFocus();
  }
};

TEST(TreeView, HitTestAndDisplayRects) {
  TreeFixture f;
  ASSERT_EQ(f.tree->ItemHeight(), 16);
  const struct {
    int x, y;
    THitTests hit;
    TTreeNode* TreeFixture::*node;
  } cases[] = {
      {5, 5, {htOnButton}, nullptr},  // the button left of "All"
      {20, 5, {htOnLabel, htOnItem}, &TreeFixture::all},
      {41, 5, {htOnRight}, nullptr},    // the label ends at 19 + 3 * 6 + 4
      {30, 20, {htOnIndent}, nullptr},  // left of a child without children
      {40, 20, {htOnLabel, htOnItem}, &TreeFixture::a},
      {150, 36, {htOnRight}, nullptr},
      {20, 60, {htOnLabel, htOnItem}, &TreeFixture::other},
      {20, 70, {htNowhere}, nullptr},
      {20, -1, {htAbove}, nullptr},
      {-1, 5, {htToLeft}, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.tree->GetHitTestInfoAt(c.x, c.y).Bits(), c.hit.Bits()) << c.x << "," << c.y;
    EXPECT_EQ(f.tree->GetNodeAt(c.x, c.y), c.node ? f.*c.node : nullptr) << c.x << "," << c.y;
  }
  EXPECT_EQ(f.a->DisplayRect(false), Rect(0, 16, 200, 32));
  EXPECT_EQ(f.a->DisplayRect(true), Rect(38, 16, 38 + 6 * 6 + 4, 32));
  EXPECT_TRUE(f.hidden->DisplayRect(true).IsEmpty());  // its parent is collapsed
  f.tree->RowSelect = true;
  EXPECT_EQ(f.tree->GetNodeAt(150, 36), f.b);
}

TEST(TreeView, PaintStagesWithItemStates) {
  TreeFixture f;
  f.tree->HotTrack = true;
  f.tree->SetSelected(f.a);
  uitest::Move(f.tree, 45, 40);  // over "host-b"
  ASSERT_EQ(f.tree->HotNode(), f.b);
  std::vector<std::string> log;
  f.tree->OnAdvancedCustomDrawItem = [&](TCustomTreeView*, TTreeNode* node, TCustomDrawState st,
                                         TCustomDrawStage stage, bool&, bool& defaultDraw) {
    std::string s = node->Text() + (stage == cdPrePaint ? " pre" : " post");
    if (st.Contains(cdsSelected)) s += " selected";
    if (st.Contains(cdsFocused)) s += " focused";
    if (st.Contains(cdsHot)) s += " hot";
    if (st.Contains(cdsMarked)) s += " marked";
    log.push_back(s);
    if (node == f.other && stage == cdPrePaint) defaultDraw = false;  // drawn by the handler
  };
  auto painted = uitest::Paint(f.form);
  EXPECT_EQ(log, (std::vector<std::string>{"All pre", "All post", "host-a pre selected focused",
                                           "host-a post selected focused", "host-b pre hot",
                                           "host-b post hot", "Other pre", "Other post"}));
  EXPECT_EQ(painted->Texts(f.tree), (std::vector<std::string>{"All", "host-a", "host-b"}));

  // A drop target draws as selected and marked, and the real selection then does not.
  log.clear();
  f.tree->SetDropTarget(f.other);
  uitest::Paint(f.form);
  EXPECT_EQ(log[2], "host-a pre focused");
  EXPECT_EQ(log[6], "Other pre selected marked");
}

TEST(TreeView, SelectionFollowsClicksKeysAndDeletion) {
  TreeFixture f;
  std::vector<std::string> changes;
  bool allow = true;
  f.tree->OnChanging = [&](rtl::TObject*, TTreeNode*, bool& a) { a = allow; };
  f.tree->OnChange = [&](rtl::TObject*, TTreeNode* n) {
    changes.push_back(n ? n->Text() : "null");
  };
  uitest::Click(f.tree, 40, 20);
  EXPECT_EQ(f.tree->Selected(), f.a);
  allow = false;
  uitest::Key(f.form, VK_DOWN);
  EXPECT_EQ(f.tree->Selected(), f.a);
  allow = true;
  uitest::Key(f.form, VK_DOWN);
  uitest::Key(f.form, VK_DOWN);
  EXPECT_EQ(f.tree->Selected(), f.other);
  uitest::Key(f.form, VK_RIGHT);  // expands
  EXPECT_TRUE(f.other->Expanded());
  uitest::Key(f.form, VK_RIGHT);  // to the first child
  EXPECT_EQ(f.tree->Selected(), f.hidden);
  uitest::Key(f.form, VK_LEFT);  // to the parent
  EXPECT_EQ(f.tree->Selected(), f.other);

  // Collapsing over the selection selects the collapsed node.
  f.tree->SetSelected(f.b);
  f.all->Collapse(false);
  EXPECT_EQ(f.tree->Selected(), f.all);

  // Deleting the selected node selects its next sibling; OnDeletion sees children first; a
  // deleted node is forgotten by the hot-tracking and tooltip state.
  std::vector<std::string> deleted;
  f.tree->OnDeletion = [&](rtl::TObject*, TTreeNode* n) { deleted.push_back(n->Text()); };
  f.tree->HotTrack = true;
  f.all->Expand(false);
  uitest::Move(f.tree, 45, 20);
  ASSERT_EQ(f.tree->HotNode(), f.a);
  f.all->Delete();
  EXPECT_EQ(deleted, (std::vector<std::string>{"host-b", "host-a", "All"}));
  EXPECT_EQ(f.tree->Selected(), f.other);
  EXPECT_EQ(f.tree->HotNode(), nullptr);
  EXPECT_EQ(changes.back(), "Other");
  size_t seen = changes.size();
  f.tree->Items()->Clear();
  EXPECT_EQ(f.tree->Selected(), nullptr);
  EXPECT_EQ(changes.size(), seen);  // no OnChange for a clear
  EXPECT_EQ(f.tree->Items()->Count(), 0);
}

TEST(TreeView, ButtonsDoubleClicksAndSorting) {
  TreeFixture f;
  uitest::Click(f.tree, 5, 53);  // the button of "Other"
  EXPECT_TRUE(f.other->Expanded());
  uitest::DblClick(f.tree, 22, 5);  // double click on "All" collapses it
  EXPECT_FALSE(f.all->Expanded());
  EXPECT_EQ(f.tree->Selected(), f.all);

  f.tree->SetSortType(stText);
  EXPECT_EQ(f.tree->Items()->TopItem(0), f.all);
  TTreeNode* c = f.tree->Items()->AddChild(f.all, "HOST-0");  // case folded: first
  EXPECT_EQ(c->Index(), 0);
  // OnCompare decides when assigned: here by length, longest first.
  f.tree->OnCompare = [](rtl::TObject*, TTreeNode* x, TTreeNode* y, int, int& r) {
    r = static_cast<int>(y->Text().size()) - static_cast<int>(x->Text().size());
  };
  f.tree->AlphaSort();
  EXPECT_EQ(f.tree->Items()->TopItem(0), f.other);
  std::vector<std::string> order;
  for (TTreeNode* n = f.tree->Items()->GetFirstNode(); n; n = n->GetNext())
    order.push_back(n->Text());
  EXPECT_EQ(order,
            (std::vector<std::string>{"Other", "inner", "All", "HOST-0", "host-a", "host-b"}));
}

// ---- the scroll range across changes ----

// Text 6 pixels a byte, 8 in a bold font; lines 12 high.
class TStyleMeasurer : public TTextMeasurer {
 public:
  int TextWidth(const TFontData& font, std::string_view text) override {
    return (font.Style.Contains(fsBold) ? 8 : 6) * static_cast<int>(text.size());
  }
  int TextHeight(const TFontData&) override { return 12; }
};

class TStyleWidgetSet : public uitest::THeadlessWidgetSet {
 public:
  TTextMeasurer& Measurer() override { return measurer_; }

 private:
  TStyleMeasurer measurer_;
};

// A shown form with a 200 x 160 tree (rows 16 high, indent 19, no images), measured by
// TStyleMeasurer: "All", expanded, with the children "host-0" .. "host-7". A row of level L
// whose text has n bytes ends at (L + 1) * indent + n * 6 + 4 (8 a byte in bold).
struct ChangingTree {
  TStyleWidgetSet widgetSet;
  TApplication app{&widgetSet};
  TForm* form;
  TTreeView* tree;
  TTreeNode* all;
  TTreeNode* other = nullptr;  // a second top-level node, once added
  TTreeNode* wide = nullptr;   // a wide child of all, once added
  ChangingTree() {
    app.CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(0, 0, 200, 160);
    all = tree->Items()->Add(nullptr, "All");
    for (int i = 0; i < 8; ++i)
      tree->Items()->AddChild(all, "host-" + std::to_string(i));
    all->Expand(false);
    form->Show();
  }
  TTreeNode* Host(int i) const {
    for (int k = 0; k < all->Count(); ++k)
      if (all->Item(k)->Text() == "host-" + std::to_string(i)) return all->Item(k);
    return nullptr;
  }
  TScrollRange Range(TScrollBarKind kind) const { return tree->ControlScrollBars()->OnRange(kind); }
  // The nodes that have rows, found afresh: depth first, every ancestor expanded.
  std::vector<TTreeNode*> Rows() const {
    std::vector<TTreeNode*> rows;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
      if (n->IsVisible()) rows.push_back(n);
    return rows;
  }
};

TEST(TreeView, TheScrollRangeAndBarsFollowEveryChangeOfTheRows) {
  ChangingTree f;
  const std::string w30(30, 'w'), v50(50, 'v'), x40(40, 'x'), y40(40, 'y');
  // Applied in turn, each to the tree the ones before left. width: where the widest row ends;
  // rows: how many nodes have rows; then whether each bar shows.
  const struct {
    const char* change;
    std::function<void()> apply;
    int width, rows;
    bool horizontal, vertical;
  } cases[] = {
      {"as made", [] {}, 78, 9, false, false},
      // 222 > 200: the horizontal bar, whose 16 pixels leave room for 9 rows of the 10.
      {"a wide child added last", [&] { f.wide = f.tree->Items()->AddChild(f.all, w30); }, 222, 10,
       true, true},
      {"a wider child added under a collapsed node",
       [&] {
         f.other = f.tree->Items()->Add(nullptr, "Other");
         f.tree->Items()->AddChild(f.other, v50);
       },
       222, 11, true, true},
      {"that node expanded", [&] { f.other->Expand(false); }, 342, 12, true, true},
      {"scrolled to the right end and collapsed again",
       [&] {
         uitest::DragThumb(f.tree, sbHorizontal, 1000);
         ASSERT_EQ(f.tree->ScrollOffset(), 342 - 184);
         f.other->Collapse(false);
       },
       222, 11, true, true},
      {"the wide child deleted", [&] { f.wide->Delete(); }, 78, 10, false, false},
      {"a child added first", [&] { f.tree->Items()->AddChildFirst(f.all, "first"); }, 78, 11,
       false, true},
      {"scrolled to the bottom and the last rows deleted",
       [&] {
         uitest::DragThumb(f.tree, sbVertical, 1000);
         ASSERT_EQ(f.tree->TopItem(), f.all->GetFirstChild());  // one row down
         f.other->Delete();
       },
       78, 10, false, false},
      {"a label lengthened", [&] { f.Host(3)->SetText(x40); }, 282, 10, true, true},
      {"that label shortened", [&] { f.all->Item(4)->SetText("h3"); }, 78, 10, false, false},
      {"the root collapsed and a hidden label lengthened",
       [&] {
         f.all->Collapse(false);
         f.Host(0)->SetText(y40);
       },
       41, 1, false, false},
      {"the root expanded", [&] { f.all->Expand(false); }, 282, 10, true, true},
      {"the font made bold", [&] { f.tree->Font()->SetStyle(TFontStyles{fsBold}); }, 362, 10, true,
       true},
      {"the indent widened", [&] { f.tree->SetIndent(30); }, 384, 10, true, true},
      {"sorted by text", [&] { f.tree->SetSortType(stText); }, 384, 10, true, true},
      {"a child added in its sorted place", [&] { f.tree->Items()->AddChild(f.all, "aaa"); }, 384,
       11, true, true},
      {"the font made plain again", [&] { f.tree->Font()->SetStyle(TFontStyles{}); }, 304, 11, true,
       true},
      {"every node cleared", [&] { f.tree->Items()->Clear(); }, 0, 0, false, false},
      {"a node added to the empty tree", [&] { f.tree->Items()->Add(nullptr, "again"); }, 64, 1,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.apply();
    const TScrollRange h = f.Range(sbHorizontal), v = f.Range(sbVertical);
    EXPECT_EQ(h.Max + h.Page, c.width);
    EXPECT_EQ(v.Max + v.Page, c.rows);
    EXPECT_EQ(f.tree->ControlScrollBars()->Showing(sbHorizontal), c.horizontal);
    EXPECT_EQ(f.tree->ControlScrollBars()->Showing(sbVertical), c.vertical);
    EXPECT_EQ(f.tree->ClientWidth(), c.vertical ? 184 : 200);
    EXPECT_EQ(f.tree->ClientHeight(), c.horizontal ? 144 : 160);
    EXPECT_GE(f.tree->ScrollOffset(), 0);
    EXPECT_LE(f.tree->ScrollOffset(), std::max(0, c.width - f.tree->ClientWidth()));

    // Every row where the rows found afresh put it: the first shown within range, those on
    // screen at their place and painted in order, the others off it.
    const std::vector<TTreeNode*> rows = f.Rows();
    ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
    const int shown = f.tree->ClientHeight() / 16;
    int top = 0;
    if (!rows.empty()) {
      top = static_cast<int>(std::find(rows.begin(), rows.end(), f.tree->TopItem()) - rows.begin());
      ASSERT_LE(top, std::max(0, c.rows - shown));
    } else {
      EXPECT_EQ(f.tree->TopItem(), nullptr);
    }
    std::vector<TTreeNode*> onScreen;
    for (int i = 0; i < c.rows; ++i) {
      const TRect r = rows[i]->DisplayRect(false);
      if (i < top || i >= top + shown) {
        EXPECT_TRUE(r.IsEmpty()) << rows[i]->Text();
        continue;
      }
      onScreen.push_back(rows[i]);
      EXPECT_EQ(r.Top, (i - top) * 16) << rows[i]->Text();
      const TRect label = rows[i]->DisplayRect(true);
      const int x = std::max(label.Left, 0);  // scrolled, a label may start left of the view
      if (x < label.Right) EXPECT_EQ(f.tree->GetNodeAt(x, r.Top + 8), rows[i]) << rows[i]->Text();
    }
    std::vector<TTreeNode*> painted;
    f.tree->OnAdvancedCustomDrawItem = [&](TCustomTreeView*, TTreeNode* node, TCustomDrawState,
                                           TCustomDrawStage stage, bool&, bool&) {
      if (stage == cdPrePaint) painted.push_back(node);
    };
    uitest::Paint(f.form);
    f.tree->OnAdvancedCustomDrawItem = nullptr;
    EXPECT_EQ(painted, onScreen);
  }
}

TEST(HeaderControl, SectionsAndResizing) {
  TTestApp kit;
  TForm* form;
  kit.App.CreateForm(form);
  auto* header = new THeaderControl(form);
  header->SetParent(form);
  const struct {
    const char* text;
    int width;
    TAlignment alignment;
  } sections[] = {
      {"Name", 80, taLeftJustify}, {"Size", 50, taRightJustify}, {"Kind", 60, taCenter}};
  for (const auto& s : sections) {
    THeaderSection* sec = header->Sections()->Add();
    sec->Text = s.text;
    sec->SetWidth(s.width);
    sec->Alignment = s.alignment;
  }
  form->Show();
  EXPECT_EQ(header->Sections()->Items(1)->Left(), 80);
  EXPECT_EQ(header->Sections()->Items(1)->Right(), 130);
  EXPECT_EQ(header->SectionAt(135), header->Sections()->Items(2));
  std::vector<std::string> events;
  header->OnSectionClick = [&](THeaderControl*, THeaderSection* s) {
    events.push_back("click " + s->Text);
  };
  header->OnSectionResize = [&](THeaderControl*, THeaderSection* s) {
    events.push_back("resize " + s->Text + " " + std::to_string(s->Width()));
  };
  uitest::Click(header, 40, 5);
  uitest::Press(header, 130, 5);  // the right edge of "Size"
  uitest::Move(header, 150, 5);
  uitest::Release(header, 150, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"click Name", "resize Size 70"}));
  EXPECT_EQ(header->Sections()->Items(2)->Left(), 150);
  auto painted = uitest::Paint(form);
  EXPECT_EQ(painted->Texts(header), (std::vector<std::string>{"Name", "Size", "Kind"}));
}

}  // namespace
