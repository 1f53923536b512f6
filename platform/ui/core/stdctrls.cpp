/*
 * Implements the standard controls (label, one-line and multi-line edits, buttons, check boxes,
 * radio buttons, group box, combo box), each painting itself on its canvas and answering mouse and
 * keys. The edits keep a selection as two byte positions in CP932 text, anchor_ and caret_, and
 * step through it with PrevChar and NextChar, which treat a double-byte character or a CR LF as
 * one character. DisplayLines splits the text into display lines; scrolling, painting, hit testing
 * and caret keys all work from that list, with topLine_ for a multi-line edit and scrollX_ for a
 * one-line one. Text changes go through SetText and come back through TextChanged, where editing_
 * tells typing apart from a text set from outside. The combo box opens a TDropDownList and
 * registers it with Screen, which closes it again through SetDroppedDown(false).
 */
#include "platform/ui/core/stdctrls.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/ui/core/application.h"
#include "platform/ui/core/drawtext.h"
#include "platform/ui/core/dropdownlist.h"
#include "platform/ui/core/forms.h"
#include "rtl/cp932.h"

namespace {

// The check box's and radio button's mark, and the space between it and the caption.
constexpr int kMarkSize = 13;
// TBitBtn also leaves this gap between its glyph and its caption.
constexpr int kMarkGap = 4;

// A lead byte that is the string's last byte counts as a single byte, so no step runs past the
// end.
bool IsLead(const std::string& s, size_t i) {
  return rtl::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
}

// Negative or last positions give false, so callers can pass pos - 1 or pos - 2 unchecked.
bool IsLineBreakAt(const std::string& s, int pos) {
  return pos >= 0 && pos + 1 < static_cast<int>(s.size()) && s[pos] == '\r' && s[pos + 1] == '\n';
}

// The byte index where the character before pos starts; a CR LF counts as one character.
int PrevChar(const std::string& s, int pos) {
  // Any other case scans from the string's start, because a trail byte can't be told from a lead
  // byte going backwards. Example: "a" plus a two-byte character, pos 3: i goes 0, 1, 3, so the
  // result is 1. With pos 0 the loop never runs and 0 comes back.
  if (IsLineBreakAt(s, pos - 2)) return pos - 2;
  int i = 0, last = 0;
  while (i < pos) {
    last = i;
    i += IsLead(s, static_cast<size_t>(i)) ? 2 : 1;
  }
  return last;
}

int NextChar(const std::string& s, int pos) {
  // At or past the end pos comes back unchanged, so stepping right at the end does nothing.
  if (pos >= static_cast<int>(s.size())) return pos;
  if (IsLineBreakAt(s, pos)) return pos + 2;
  return pos + (IsLead(s, static_cast<size_t>(pos)) ? 2 : 1);
}

// What a double click selects: a run of characters of one kind around pos.
enum TCharKind { ckBlank, ckWord, ckWide, ckSign, ckBreak };

TCharKind KindAt(const std::string& s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The double-byte pair 0x81 0x40 counts as blank; every other double-byte character is wide.
  if (IsLead(s, i))
    return b == 0x81 && static_cast<unsigned char>(s[i + 1]) == 0x40 ? ckBlank : ckWide;
  if (b == ' ' || b == '\t') return ckBlank;
  if (b == '\r' || b == '\n') return ckBreak;
  // Letters, digits, the underscore and half-width katakana.
  if (std::isalnum(b) || b == '_' || (b >= 0xA1 && b <= 0xDF)) return ckWord;
  return ckSign;
}

// The byte range of the word at byte position pos: the characters of the kind found at pos (or,
// at the end of the text or of a line, just before it) on either side.
TTextSpan WordAt(const std::string& s, int pos) {
  // Example: "ab cd", pos 5 (the end): at steps back to 4 ('d', a word character), start goes back
  // to 3 and stops at the space, end stays 5, giving {3, 5}. Empty text gives {0, 0}.
  const int n = static_cast<int>(s.size());
  pos = std::clamp(pos, 0, n);
  int at = pos;
  if (at == n || KindAt(s, static_cast<size_t>(at)) == ckBreak) {
    if (at == 0) return TTextSpan{0, 0};
    at = PrevChar(s, at);
  }
  const TCharKind kind = KindAt(s, static_cast<size_t>(at));
  // The character before a break is itself a break, as on an empty line, so an empty span at pos
  // comes back.
  if (kind == ckBreak) return TTextSpan{static_cast<size_t>(pos), static_cast<size_t>(pos)};
  // The run grows in both directions only while the kind stays the same, so a word ends at a
  // blank, a sign, a wide character or a line break.
  int start = at, end = NextChar(s, at);
  while (start > 0) {
    const int prev = PrevChar(s, start);
    if (KindAt(s, static_cast<size_t>(prev)) != kind) break;
    start = prev;
  }
  while (end < n && KindAt(s, static_cast<size_t>(end)) == kind)
    end = NextChar(s, end);
  return TTextSpan{static_cast<size_t>(start), static_cast<size_t>(end)};
}

// The lines of a multi-line edit scroll this many a notch of the wheel.
constexpr int kWheelLines = 3;

// Style and colour are set every time because the paint code elsewhere leaves the brush clear or
// in another colour.
void FillBackground(TCanvas* canvas, const TRect& r, TColor color) {
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(color);
  canvas->FillRect(r);
}

}  // namespace

// ---- TLabel ----

TLabel::TLabel(rtl::TComponent* owner) : TGraphicControl(owner) {
  // The default size of a new label.
  SetBounds(0, 0, 65, 13);
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  // Turning AutoSize on sizes the label at once to its caption.
  AdjustSize();
}

void TLabel::AdjustSize() {
  // A wrapping label keeps the size it was given.
  if (!autoSize_ || WordWrap) return;
  TCanvas* c = Canvas();
  c->SetFont(*Font());
  // With ShowAccelChar the "&" marks are not drawn, so they are removed before measuring.
  std::string shown = ShowAccelChar ? StripPrefix(Caption()) : Caption();
  SetBounds(Left(), Top(), c->TextWidth(shown), c->TextHeight(shown));
}

void TLabel::TextChanged() {
  AdjustSize();
  Invalidate();
}

void TLabel::FontChanged() {
  AdjustSize();
  Invalidate();
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (!Transparent) FillBackground(c, r, Color());
  UINT format = (ShowAccelChar ? 0 : DT_NOPREFIX) | (WordWrap ? DT_WORDBREAK : 0);
  format |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (EllipsisPosition == epPathEllipsis) format |= DT_PATH_ELLIPSIS;
  if (EllipsisPosition == epEndEllipsis) format |= DT_END_ELLIPSIS;
  // For a centred or bottom layout the height of the wrapped caption is measured on a copy of the
  // rect, then the top moves down. Example: client 40 high, text 13: tlCenter adds 13 ((40 - 13) /
  // 2), tlBottom adds 27.
  if (Layout != tlTop) {
    TRect calc = r;
    int h = DrawText(c, Caption(), calc, format | DT_CALCRECT);
    r.Top += Layout == tlCenter ? (r.Height() - h) / 2 : r.Height() - h;
  }
  c->Font()->SetColor(IsEnabled() ? Font()->Color() : clGrayText);
  DrawText(c, Caption(), r, format);
}

// ---- TCustomEdit ----

TCustomEdit::TCustomEdit(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetColor(clWindow);
  Cursor = crIBeam;
  // The scroll bars ask for the line range through OnRange and move the view through OnScroll,
  // whichever kind of bar is used.
  scrollBars_.OnRange = [this](TScrollBarKind kind) { return ScrollRangeOf(kind); };
  scrollBars_.OnScroll = [this](TScrollBarKind, int position) { SetTopLine(position); };
  SetControlScrollBars(&scrollBars_);
}

TRect TCustomEdit::NonClientInsets() const {
  // Frame, text padding and scroll bars add up side by side; the client area is what is left
  // inside.
  const TRect frame = FrameInsets(), pad = TextPadding(), bars = scrollBars_.Insets();
  return TRect{frame.Left + pad.Left + bars.Left, frame.Top + pad.Top + bars.Top,
               frame.Right + pad.Right + bars.Right, frame.Bottom + pad.Bottom + bars.Bottom};
}

void TCustomEdit::SetSelStart(int value) {
  int pos = std::clamp(value, 0, static_cast<int>(Text().size()));
  // Example: in "a\r\nb" a value of 2 falls between CR and LF, so the caret goes to 1.
  if (IsLineBreakAt(Text(), pos - 1)) --pos;  // never between CR and LF
  // Collapses the selection and forgets preferredX_, so the next Up or Down measures the caret
  // anew.
  anchor_ = caret_ = pos;
  preferredX_ = -1;
  Invalidate();
}

void TCustomEdit::SetSelLength(int value) {
  anchor_ = SelStart();
  // The caret goes value bytes past the selection's start, cut at the text's end; a negative value
  // gives an empty selection.
  caret_ = anchor_ + std::clamp(value, 0, static_cast<int>(Text().size()) - anchor_);
  preferredX_ = -1;
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  return Text().substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength()));
}

void TCustomEdit::SelectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(Text().size());
  preferredX_ = -1;
  Invalidate();
}

void TCustomEdit::ReplaceSelection(const std::string& text) {
  const int from = SelStart();
  std::string t = Text();
  // The selected bytes are replaced by text; with nothing selected text is inserted at the caret.
  t.replace(static_cast<size_t>(from), static_cast<size_t>(SelLength()), text);
  // editing_ keeps TextChanged from resetting caret and scroll, since they are set right below.
  editing_ = true;
  SetText(t);
  editing_ = false;
  anchor_ = caret_ =
      std::min(from + static_cast<int>(text.size()), static_cast<int>(Text().size()));
  preferredX_ = -1;
  ScrollToCaret();
}

// ---- display lines ----

std::vector<TTextSpan> TCustomEdit::DisplayLines() const {
  // A multi-line edit splits at every CR, LF or CR LF; a wrapping one splits each of those lines
  // again at the width of LinesRect. A one-line edit has one span for the whole text. The list is
  // never empty: empty text gives {0, 0}, and text ending with a break gets a final empty line, so
  // a caret after it has a line. Example: "a\r\n" gives {0, 1} and {3, 3}.
  const std::string& t = Text();
  std::vector<TTextSpan> lines;
  TCanvas measure;
  measure.SetFont(*Font());
  const bool multi = MultiLine();
  const int width = LinesRect().Width();
  size_t start = 0;
  for (;;) {
    size_t end = multi ? t.find_first_of("\r\n", start) : std::string::npos;
    if (end == std::string::npos) end = t.size();
    // A width of 0 or less, as before the edit is sized, leaves lines unwrapped.
    if (multi && WrapsLines() && width > 0) {
      for (const TTextSpan& span :
           WrapSpans(measure, std::string_view(t).substr(start, end - start), width))
        lines.push_back(TTextSpan{start + span.Start, start + span.End});
    } else {
      lines.push_back(TTextSpan{start, end});
    }
    if (end >= t.size()) break;
    // A CR LF is skipped as a pair, a lone CR or LF as one byte.
    start = end + (IsLineBreakAt(t, static_cast<int>(end)) ? 2 : 1);
  }
  return lines;
}

int TCustomEdit::LineHeight() const {
  TCanvas measure;
  measure.SetFont(*Font());
  // Like the other measurements here, made on a temporary canvas given the edit's font.
  return measure.TextHeight("Wg");
}

int TCustomEdit::VisibleLines() const {
  const int h = LineHeight();
  // The number of whole lines that fit in LinesRect, at least 1; a zero line height also gives 1
  // instead of a division by zero.
  return h > 0 ? std::max(1, LinesRect().Height() / h) : 1;
}

int TCustomEdit::LineOf(const std::vector<TTextSpan>& lines, int pos) {
  // Finds the last line whose Start is at most pos; lines must be in ascending order, as
  // DisplayLines gives them. Example: lines {0, 1} and {3, 3}: pos 3 gives 1, pos 2 (inside the
  // break) gives 0. A pos before the first line gives 0.
  auto it = std::upper_bound(lines.begin(), lines.end(), static_cast<size_t>(pos),
                             [](size_t p, const TTextSpan& line) { return p < line.Start; });
  return std::max(0, static_cast<int>(it - lines.begin()) - 1);
}

int TCustomEdit::CaretX(const std::vector<TTextSpan>& lines, int pos) const {
  const TTextSpan& line = lines[LineOf(lines, pos)];
  TCanvas measure;
  measure.SetFont(*Font());
  // A pos inside the line break measures to the line's end.
  const size_t end = std::min(static_cast<size_t>(pos), line.End);
  // Measures DisplayText, so a password edit places the caret by the width of its marks.
  return measure.TextWidth(std::string_view(DisplayText()).substr(line.Start, end - line.Start));
}

int TCustomEdit::PositionAt(const TTextSpan& line, int x) const {
  TCanvas measure;
  measure.SetFont(*Font());
  const std::string& t = Text();
  const std::string shown = DisplayText();
  // Every character boundary of the line is tried and the one whose width is nearest x wins; a tie
  // keeps the earlier one, and any x of 0 or less gives the line's start.
  int best = static_cast<int>(line.Start), bestDistance = std::abs(x);
  for (int i = best; i < static_cast<int>(line.End);) {
    // Steps by the real text's characters but measures the shown text, which has the same byte
    // length.
    i = std::min(NextChar(t, i), static_cast<int>(line.End));
    const int w = measure.TextWidth(std::string_view(shown).substr(line.Start, i - line.Start));
    if (std::abs(w - x) < bestDistance) {
      best = i;
      bestDistance = std::abs(w - x);
    }
  }
  return best;
}

void TCustomEdit::MoveCaret(int pos, bool keepX, bool extend) {
  // SetSelStart collapses the selection and clears preferredX_, so both are saved first and put
  // back when extend or keepX asks for them; keepX lets repeated Up or Down keep their column
  // across shorter lines.
  const int x = preferredX_;
  const int anchor = anchor_;
  SetSelStart(pos);
  if (extend) anchor_ = anchor;
  if (keepX) preferredX_ = x;
  ScrollToCaret();
}

void TCustomEdit::ClampTopLine() {
  // The last top line that still fills the view. Example: 10 lines, 4 visible: at most 6; fewer
  // lines than the view keep 0.
  const int last = static_cast<int>(DisplayLines().size()) - VisibleLines();
  topLine_ = std::clamp(topLine_, 0, std::max(0, last));
}

void TCustomEdit::SetTopLine(int value) {
  topLine_ = value;
  ClampTopLine();
  Invalidate();
}

void TCustomEdit::ScrollToCaret() {
  const std::vector<TTextSpan> lines = DisplayLines();
  if (!MultiLine()) {
    // The caret, one pixel wide, shows at x - scrollX_ from 0 to width - 1; beyond either side
    // the text turns so that a quarter of the width shows beyond it.
    const int width = LinesRect().Width();
    const int x = CaretX(lines, caret_);
    // Example: width 100, so context 25; scrollX_ 0 and caret at 130: 130 > 99, so scrollX_
    // becomes 130 - 99 + 25 = 56, then ClampScrollX limits it to the text's width.
    const int context = width / 4;
    if (x < scrollX_) scrollX_ = x - context;
    if (x > scrollX_ + width - 1) scrollX_ = x - (width - 1) + context;
    ClampScrollX();
    Invalidate();
    return;
  }
  const int line = LineOf(lines, caret_);
  const int visible = VisibleLines();
  // topLine_ moves only as far as needed to bring the caret's line into view; SetTopLine then
  // clamps and repaints.
  if (line < topLine_) topLine_ = line;
  if (line >= topLine_ + visible) topLine_ = line - visible + 1;
  SetTopLine(topLine_);
}

void TCustomEdit::ClampScrollX() {
  if (MultiLine()) {
    // A multi-line edit never scrolls sideways.
    scrollX_ = 0;
    return;
  }
  TCanvas measure;
  measure.SetFont(*Font());
  const int end = measure.TextWidth(DisplayText()) + 1;
  // At most the text's width plus one pixel for the caret, less the view's width. Example: text
  // 150 wide, view 100: at most 51; text narrower than the view keeps 0.
  scrollX_ = std::clamp(scrollX_, 0, std::max(0, end - LinesRect().Width()));
}

TScrollRange TCustomEdit::ScrollRangeOf(TScrollBarKind) const {
  const int visible = VisibleLines();
  // Both kinds get the same numbers: display lines less one page (negative when all lines fit),
  // the page size, the top line and a step of 1.
  return TScrollRange{static_cast<int>(DisplayLines().size()) - visible, visible, topLine_, 1};
}

void TCustomEdit::SetEditScrollBars(TScrollStyle style) {
  scrollBars_.Style = style;
  // Always is set to the same style, so the bars named show whether the text overflows or not.
  scrollBars_.Always = style;
  scrollBars_.Frame = FrameInsets();
  // Shown always, so nothing is measured to decide.
  if (scrollBars_.Decide([](TScrollBarKind, int, int) { return true; })) ClientAreaChanged();
}

void TCustomEdit::Resize() {
  // A new size changes how many lines fit and the view's width, so both scroll positions are
  // clamped again.
  if (MultiLine()) ClampTopLine();
  ClampScrollX();
  TWinControl::Resize();
}

void TCustomEdit::FontChanged() {
  TWinControl::FontChanged();
  // A new font changes the line height and text widths.
  if (MultiLine()) ClampTopLine();
  ClampScrollX();
}

bool TCustomEdit::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if (!MultiLine()) return TWinControl::DoMouseWheel(Shift, WheelDelta, MousePos);
  // 120 per notch, positive away from the user, which turns the view up. Example: 240 gives 2
  // notches, 6 lines up; anything under one notch is not handled (false), and part of a notch is
  // dropped.
  const int notches = WheelDelta / 120;
  if (notches == 0) return false;
  SetTopLine(topLine_ - notches * kWheelLines);
  return true;
}

int TCustomEdit::PositionAtPoint(int X, int Y) const {
  const std::vector<TTextSpan> lines = DisplayLines();
  const TRect area = LinesRect();
  const int lineHeight = std::max(1, LineHeight());
  // Above the first line shown, the row goes up one line a line's height (a drag upwards).
  const int row = topLine_ + (Y >= area.Top ? (Y - area.Top) / lineHeight
                                            : -((area.Top - Y + lineHeight - 1) / lineHeight));
  const int line = std::clamp(row, 0, static_cast<int>(lines.size()) - 1);
  // x is turned into text coordinates by taking off the left margin and adding the sideways
  // scroll.
  return PositionAt(lines[line], X - area.Left + scrollX_);
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const int pos = PositionAtPoint(X, Y);
  // A double click selects the word and ends drag selection, so moving afterwards changes nothing;
  // Shift on a plain press extends from the current anchor.
  selecting_ = !Shift.Contains(ssDouble);
  if (selecting_) {
    MoveCaret(pos, false, Shift.Contains(ssShift));
    return;
  }
  const TTextSpan word = WordAt(Text(), pos);
  SetSelStart(static_cast<int>(word.Start));
  SetSelLength(static_cast<int>(word.End - word.Start));
}

void TCustomEdit::MouseMove(TShiftState Shift, int X, int Y) {
  TWinControl::MouseMove(Shift, X, Y);
  // Only while the mouse is captured after a plain left press; the caret moves only when the
  // position changes, so a move within one character does not repaint.
  if (selecting_ && MouseCaptured()) {
    const int pos = PositionAtPoint(X, Y);
    if (pos != caret_) MoveCaret(pos, false, true);
  }
}

void TCustomEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Ends a drag selection before the base class releases the mouse.
  if (Button == mbLeft) selecting_ = false;
  TWinControl::MouseUp(Button, Shift, X, Y);
}

// Draws the visible display lines from topLine_ down, clipped to LinesRect, and restores the
// canvas clip afterwards. Each line is drawn once in the text colour with a clear brush, then its
// selected part again over it with the highlight brush. The caret, a one-pixel bar, shows only
// when focused, with nothing selected and its line not above the view.
void TCustomEdit::PaintLines(TCanvas* c, bool showSelection) {
  const TRect area = LinesRect();
  const std::string& t = Text();
  const std::vector<TTextSpan> lines = DisplayLines();
  const int lineHeight = c->TextHeight("Wg");
  const TColor textColor = IsEnabled() ? Font()->Color() : clGrayText;
  const size_t selFrom = static_cast<size_t>(SelStart());
  const size_t selTo = selFrom + static_cast<size_t>(SelLength());
  const TRect savedClip = c->ClipRect();
  c->SetClipRect(IntersectRect(savedClip, area));
  int y = area.Top;
  for (int i = topLine_; i < static_cast<int>(lines.size()) && y < area.Bottom; ++i) {
    const TTextSpan& line = lines[i];
    const std::string_view text = std::string_view(t).substr(line.Start, line.End - line.Start);
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(textColor);
    c->TextOut(area.Left, y, text);
    // Clamping the selection to each line lets a selection over several lines highlight its part
    // on each of them.
    const size_t from = std::clamp(selFrom, line.Start, line.End);
    const size_t to = std::clamp(selTo, line.Start, line.End);
    if (showSelection && from < to) {
      const int x = area.Left + c->TextWidth(text.substr(0, from - line.Start));
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
      c->TextOut(x, y, text.substr(from - line.Start, to - from));
    }
    y += lineHeight;
  }
  const int caretLine = LineOf(lines, caret_);
  if (Focused() && anchor_ == caret_ && caretLine >= topLine_) {
    const int top = area.Top + (caretLine - topLine_) * lineHeight;
    const int x = area.Left + CaretX(lines, caret_);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(textColor);
    c->FillRect(TRect{x, top, x + 1, top + lineHeight});
  }
  c->SetClipRect(savedClip);
}

void TCustomEdit::TextChanged() {
  if (!editing_) {
    // A text set from outside puts the caret no further than its end, collapses the selection and
    // shows the text from its start; typed text keeps what ReplaceSelection set.
    anchor_ = caret_ = std::min(SelStart(), static_cast<int>(Text().size()));
    preferredX_ = -1;
    topLine_ = 0;  // a new text shows from its start
    scrollX_ = 0;
  }
  if (MultiLine()) ClampTopLine();
  Invalidate();
  // OnChange fires for typed and set text alike.
  if (OnChange && CanFire()) OnChange(this);
}

void TCustomEdit::CopyToClipboard() {
  // Nothing happens with an empty selection or without a widget set.
  if (SelLength() > 0 && CurrentWidgetSet()) CurrentWidgetSet()->SetClipboardText(SelText());
}

void TCustomEdit::CutToClipboard() {
  CopyToClipboard();
  // A read-only edit still copies; only the deleting is skipped.
  if (!ReadOnly) ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  TCustomForm* form = GetParentForm(this);
  // The widget set delivers the text later or at once through the form's PeerText, not to this
  // edit directly; without a parent form nothing happens.
  if (!ReadOnly && form && CurrentWidgetSet())
    CurrentWidgetSet()->PasteClipboardText(form->PeerTarget());
}

void TCustomEdit::TextInput(const std::string& text) {
  if (ReadOnly) return;
  // Single-byte characters still pass KeyPress, which may change or swallow them.
  std::string accepted;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLead(text, i)) {
      accepted.append(text, i, 2);
      ++i;
      continue;
    }
    char k = text[i];
    if (k == '\r' || k == '\n' || k == '\t') {
      accepted += k;
      continue;
    }
    if (OnKeyPress && CanFire()) OnKeyPress(this, k);
    if (k) accepted += k;
  }
  // The class's filter comes next (a one-line edit drops line breaks, a memo normalises them),
  // then the length limit.
  std::string filtered = FilterInput(accepted);
  if (MaxLength > 0) {
    // Room counts the bytes left once the selection is replaced; only whole characters are kept.
    // Example: MaxLength 5, 4 bytes, nothing selected: room 1, so a double-byte character is
    // dropped. A negative room keeps nothing.
    int room = MaxLength - (static_cast<int>(Text().size()) - SelLength());
    size_t keep = 0;
    while (keep < filtered.size()) {
      size_t n = IsLead(filtered, keep) ? 2 : 1;
      if (static_cast<int>(keep + n) > room) break;
      keep += n;
    }
    filtered.resize(keep);
  }
  if (!filtered.empty()) ReplaceSelection(filtered);
}

void TCustomEdit::KeyPress(char& Key) {
  if (Key == '\b' && !ReadOnly) {
    // Backspace with nothing selected selects the character before the caret so that
    // ClearSelection takes it; at position 0 nothing is selected.
    if (anchor_ == caret_ && caret_ > 0) anchor_ = PrevChar(Text(), caret_);
    ClearSelection();
  }
}

bool TCustomEdit::WantsKey(WORD key, TShiftState shift) const {
  // Adds Home, End and Delete, and for a multi-line edit Page Up and Page Down, to the keys the
  // base class claims.
  return TWinControl::WantsKey(key, shift) || key == VK_HOME || key == VK_END || key == VK_DELETE ||
         (MultiLine() && (key == VK_PRIOR || key == VK_NEXT));
}

void TCustomEdit::KeyDown(WORD& Key, TShiftState Shift) {
  const std::string& t = Text();
  // Ctrl shortcuts come first; Ctrl+Insert copies too. Other Ctrl keys go on, so Ctrl+Home and
  // Ctrl+End reach the cases below.
  if (Shift.Contains(ssCtrl)) {
    switch (Key) {
      case 'A':
        SelectAll();
        return;
      case 'C':
      case VK_INSERT:
        CopyToClipboard();
        return;
      case 'X':
        CutToClipboard();
        return;
      case 'V':
        PasteFromClipboard();
        return;
    }
  }
  // With Shift the caret keys carry the selection's end; without, they leave nothing selected.
  const bool extend = Shift.Contains(ssShift);
  if (MultiLine()) {
    const std::vector<TTextSpan> lines = DisplayLines();
    const int line = LineOf(lines, caret_);
    const int last = static_cast<int>(lines.size()) - 1;
    switch (Key) {
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT: {
        const bool page = Key == VK_PRIOR || Key == VK_NEXT;
        const int step = (page ? VisibleLines() : 1) * (Key == VK_UP || Key == VK_PRIOR ? -1 : 1);
        // -1 means not yet measured; the first vertical move fixes the column that the following
        // ones keep.
        if (preferredX_ < 0) preferredX_ = CaretX(lines, caret_);
        // A page key turns the view by a page as well.
        if (page) topLine_ = std::clamp(topLine_ + step, 0, std::max(0, last));
        MoveCaret(PositionAt(lines[std::clamp(line + step, 0, last)], preferredX_), true, extend);
        return;
      }
      case VK_HOME:
        // Ctrl goes to the whole text's start or end, a plain key to the current display line's.
        MoveCaret(Shift.Contains(ssCtrl) ? 0 : static_cast<int>(lines[line].Start), false, extend);
        return;
      case VK_END:
        MoveCaret(
            Shift.Contains(ssCtrl) ? static_cast<int>(t.size()) : static_cast<int>(lines[line].End),
            false, extend);
        return;
    }
  }
  // The keys below serve a one-line edit and the horizontal keys of a multi-line one.
  const bool selected = anchor_ != caret_;
  switch (Key) {
    case VK_LEFT:
      // Without Shift a selection's start is where the caret goes.
      MoveCaret(selected && !extend ? SelStart() : PrevChar(t, caret_), false, extend);
      break;
    case VK_RIGHT:
      MoveCaret(selected && !extend ? SelStart() + SelLength() : NextChar(t, caret_), false,
                extend);
      break;
    case VK_HOME:
      MoveCaret(0, false, extend);
      break;
    case VK_END:
      MoveCaret(static_cast<int>(t.size()), false, extend);
      break;
    case VK_DELETE:
      if (ReadOnly) break;
      // With nothing selected the caret moves one character right, so ClearSelection deletes that
      // character; at the end NextChar doesn't move and nothing is deleted.
      if (!selected) caret_ = NextChar(t, caret_);
      ClearSelection();
      break;
  }
}

void TCustomEdit::DoEnter() {
  TWinControl::DoEnter();
}

// ---- TEdit ----

TEdit::TEdit(rtl::TComponent* owner) : TCustomEdit(owner) {
  // The default size of a new edit.
  SetBounds(0, 0, 121, 21);
}

// A one-line edit drops CR and LF, so pasted lines join together; Tab is kept.
std::string TEdit::FilterInput(const std::string& text) const {
  std::string out;
  for (char ch : text)
    if (ch != '\r' && ch != '\n') out += ch;
  return out;
}

void TCustomEdit::PaintNonClient(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  // Two one-pixel bevels over the control's full bounds, drawn in turn.
  Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
  Frame3D(canvas, r, cl3DDkShadow, cl3DLight, 1);
}

TRect TEdit::LinesRect() const {
  const int h = LineHeight();
  const int top = (ClientHeight() - h) / 2;
  return TRect{1, top, ClientWidth(), top + h};
}

std::string TEdit::DisplayText() const {
  // One mark per byte, so a double-byte character shows two and byte positions still match Text.
  return PasswordChar ? std::string(Text().size(), PasswordChar) : Text();
}

void TEdit::Paint() {
  TCanvas* c = Canvas();
  FillBackground(c, ClientRect(), IsEnabled() ? Color() : clBtnFace);
  const std::string shown = DisplayText();
  const TRect line = LinesRect();
  // The whole shown text is drawn from here; LinesRect only limits what is seen.
  const int left = line.Left - ScrollX();
  const TColor textColor = IsEnabled() ? Font()->Color() : clGrayText;
  // Scrolled, the text turned out on the left stays out of the margin.
  const TRect savedClip = c->ClipRect();
  if (ScrollX() > 0)
    c->SetClipRect(IntersectRect(savedClip, TRect{line.Left, 0, ClientWidth(), ClientHeight()}));
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(textColor);
  c->TextOut(left, line.Top, shown);
  // The selection, drawn over the text, and the caret show only while focused.
  if (Focused()) {
    const std::string_view text(shown);
    if (SelLength() > 0) {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
      c->TextOut(left + c->TextWidth(text.substr(0, SelStart())), line.Top,
                 text.substr(SelStart(), SelLength()));
    } else {
      const int x = left + c->TextWidth(text.substr(0, CaretPos()));
      FillBackground(c, TRect{x, line.Top, x + 1, line.Bottom}, textColor);
    }
  }
  c->SetClipRect(savedClip);
}

// ---- TMemo ----

std::string NormalizeLineBreaks(const std::string& text) {
  // Makes every CR, LF and CR LF one CR LF. Example: "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (ch == '\n') {
      out += "\r\n";
    } else {
      out += ch;
    }
  }
  return out;
}

TMemo::TMemo(rtl::TComponent* owner) : TCustomEdit(owner) {
  // The default size of a new memo.
  SetBounds(0, 0, 185, 89);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scrollStyle_ = value;
  // The memo has a vertical bar only: ssBoth gives a vertical bar and ssHorizontal none, while
  // scrollStyle_ keeps the value asked for.
  SetEditScrollBars(value == ssVertical || value == ssBoth ? ssVertical : ssNone);
}

std::string TMemo::FilterInput(const std::string& text) const {
  return NormalizeLineBreaks(text);
}

void TMemo::TextChanged() {
  std::string normal = NormalizeLineBreaks(Text());
  if (normal != Text()) {
    SetText(normal);  // comes back here once with the normal text
    return;
  }
  // Reached once per change with normal text, so the base handling and OnChange run only for that.
  TCustomEdit::TextChanged();
}

// Splits at CR LF; a trailing break makes no empty last line and empty text gives no lines.
// Example: "a\r\nb\r\n" gives "a" and "b"; "a\r\n\r\n" gives "a" and "".
std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const std::string& t = Text();
  size_t start = 0;
  while (start < t.size()) {
    size_t end = t.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(t.substr(start));
      break;
    }
    lines.push_back(t.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines)
    t += l + "\r\n";
  SetText(t);
}

void TMemo::AddLine(const std::string& line) {
  std::string t = Text();
  // A break first when the text doesn't end with one, so the new line starts a line of its own.
  if (!t.empty() && !t.ends_with("\r\n")) t += "\r\n";
  SetText(t + line + "\r\n");
}

bool TMemo::WantsKey(WORD key, TShiftState shift) const {
  // Enter and Tab are claimed only when WantReturns or WantTabs is set.
  return TCustomEdit::WantsKey(key, shift) || (key == VK_RETURN && WantReturns) ||
         (key == VK_TAB && WantTabs);
}

void TMemo::KeyPress(char& Key) {
  if (Key == '\r' && WantReturns && !ReadOnly) {
    // Enter inserts CR LF through TextInput, so MaxLength applies to it as to typed text.
    TextInput("\r\n");
    return;
  }
  TCustomEdit::KeyPress(Key);
}

void TMemo::Paint() {
  TCanvas* c = Canvas();
  FillBackground(c, ClientRect(), Color());
  // The selection shows only while the memo has the focus.
  PaintLines(c, Focused());
}

// ---- TButton ----

TButton::TButton(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetDoubleClicks(false);
  SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
  // A nonzero ModalResult is handed to the parent form before the base Click runs.
  if (ModalResult != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(ModalResult);
  TWinControl::Click();
}

void TButton::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_SPACE || Key == VK_RETURN) {
    // The key is consumed so nothing else acts on it.
    Key = 0;
    Click();
  }
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    // down_ draws the pressed bevel until the left button goes up.
    down_ = true;
    Invalidate();
  }
  TWinControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    down_ = false;
    Invalidate();
  }
  TWinControl::MouseUp(Button, Shift, X, Y);
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FillBackground(c, r, clBtnFace);
  // The default or focused button gets an extra frame; the bevel's colours swap while pressed.
  if (Default || Focused()) Frame3D(*c, r, clWindowFrame, clWindowFrame, 1);
  Frame3D(*c, r, down_ ? clBtnShadow : clBtnHighlight, down_ ? clBtnHighlight : clBtnShadow, 1);
  c->Font()->SetColor(IsEnabled() ? Font()->Color() : clGrayText);
  DrawText(c, Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  if (Focused()) c->DrawFocusRect(r.Inflate(-2, -2));
}

void TBitBtn::Paint() {
  TButton::Paint();
  if (Glyph.Empty()) return;
  TCanvas* c = Canvas();
  // Centres glyph, gap and caption width together. Example: client 75 wide, glyph 16, caption 40:
  // total 60, x = 7.
  int textWidth = c->TextWidth(StripPrefix(Caption()));
  int total = Glyph.Width() + (Caption().empty() ? 0 : kMarkGap + textWidth);
  int x = (ClientWidth() - total) / 2;
  c->Draw(x, (ClientHeight() - Glyph.Height()) / 2, IsEnabled() ? Glyph : Glyph.Disabled());
}

// ---- TCheckBox, TRadioButton ----

namespace {

void PaintMarkAndCaption(TControl* control, TCanvas* c, bool round, TCheckBoxState state) {
  TRect r = control->ClientRect();
  FillBackground(c, r, control->Color());
  // A 13-pixel mark at the left, centred vertically; the caption starts 4 pixels after it.
  TRect mark = Bounds(0, (r.Height() - kMarkSize) / 2, kMarkSize, kMarkSize);
  if (round) {
    // A round mark: an octagon in the window colour, and a smaller one in the text colour for
    // the chosen button.
    auto octagon = [&](int inset, TColor colour) {
      // n is the last pixel offset inside the inset square and d the length cut off each corner.
      // Example: inset 0 gives n 12 and d 4; inset 4 gives n 4 and d 1.
      const int a = mark.Left + inset, b = mark.Top + inset, n = kMarkSize - 1 - 2 * inset;
      const int d = (n + 1) / 3;
      // The outer octagon is outlined in the shadow colour, the inner in its own fill colour.
      c->Pen()->SetColor(inset == 0 ? clBtnShadow : colour);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(colour);
      c->Polygon({Point(a + d, b), Point(a + n - d, b), Point(a + n, b + d),
                  Point(a + n, b + n - d), Point(a + n - d, b + n), Point(a + d, b + n),
                  Point(a, b + n - d), Point(a, b + d)});
    };
    // A grayed state fills the mark with the button face colour.
    octagon(0, state == cbGrayed ? clBtnFace : clWindow);
    if (state != cbUnchecked) octagon(4, clWindowText);
  } else {
    TRect inner = mark;
    Frame3D(*c, inner, clBtnShadow, clBtnHighlight, 1);
    FillBackground(c, inner, state == cbGrayed ? clBtnFace : clWindow);
    if (state != cbUnchecked) {
      // The tick: down from the left, up to the right, three pixels thick.
      c->Pen()->SetColor(state == cbGrayed ? clGrayText : clWindowText);
      c->Pen()->SetWidth(1);
      c->Pen()->SetStyle(psSolid);
      // Three strokes, each one pixel lower than the last, make the tick's thickness.
      const int x = inner.Left + 2, y = inner.Top + 3;
      for (int dy = 0; dy < 3; ++dy)
        c->Polyline({Point(x, y + dy + 1), Point(x + 2, y + dy + 3), Point(x + 7, y + dy - 2)});
    }
  }
  TRect text{kMarkSize + kMarkGap, 0, r.Right, r.Bottom};
  c->Font()->SetColor(control->IsEnabled() ? control->Font()->Color() : clGrayText);
  DrawText(c, control->Caption(), text, DT_SINGLELINE | DT_VCENTER);
  // Focused, a dotted frame one pixel around the caption, as a button shows inside its edge.
  const auto* w = dynamic_cast<const TWinControl*>(control);
  // Only a windowed control with the focus gets the focus frame.
  if (!w || !w->Focused()) return;
  TRect calc = text;
  DrawText(c, control->Caption(), calc, DT_SINGLELINE | DT_CALCRECT);
  // The caption's measured height is centred in the text rect as DT_VCENTER places it, and cut at
  // the rect's right and at the client area.
  const int top = text.Top + (text.Height() - calc.Height()) / 2;
  const TRect caption{text.Left, top, std::min(text.Left + calc.Width(), text.Right),
                      top + calc.Height()};
  c->DrawFocusRect(IntersectRect(caption.Inflate(1, 1), r));
}

}  // namespace

TCheckBox::TCheckBox(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  // The default size of a new check box.
  SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetState(TCheckBoxState value) {
  if (value == state_) return;
  state_ = value;
  Invalidate();
  // Calls the base Click, not this class's, which would step the state again; so any change of
  // state, from code or from the user, runs the base click handling.
  TWinControl::Click();
}

void TCheckBox::Click() {
  // Cycles unchecked, checked, then grayed when AllowGrayed, back to unchecked.
  switch (state_) {
    case cbUnchecked:
      SetState(cbChecked);
      break;
    case cbChecked:
      SetState(AllowGrayed ? cbGrayed : cbUnchecked);
      break;
    case cbGrayed:
      SetState(cbUnchecked);
      break;
  }
}

void TCheckBox::KeyDown(WORD& Key, TShiftState) {
  // Space only; Enter is left to others.
  if (Key == VK_SPACE) {
    Key = 0;
    Click();
  }
}

void TCheckBox::Paint() {
  PaintMarkAndCaption(this, Canvas(), false, state_);
}

TRadioButton::TRadioButton(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  // The default size of a new radio button.
  SetBounds(0, 0, 113, 17);
}

void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Invalidate();
  // Checking one unchecks every other radio button with the same parent; each of those runs its
  // own base Click as well.
  if (value && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this)
        r->SetChecked(false);
  }
  TWinControl::Click();
}

void TRadioButton::Paint() {
  PaintMarkAndCaption(this, Canvas(), true, checked_ ? cbChecked : cbUnchecked);
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(rtl::TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 105);
}

TRect TGroupBox::AlignRect() const {
  TCanvas measure;
  measure.SetFont(*Font());
  TRect r = ClientRect();
  // Children are placed 2 pixels inside the border and below the caption's height.
  return TRect{r.Left + 2, r.Top + measure.TextHeight("0") + 2, r.Right - 2, r.Bottom - 2};
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  FillBackground(c, ClientRect(), Color());
  int h = c->TextHeight("0");
  // The frame's top runs through the middle of the caption line.
  TRect frame{0, h / 2, ClientWidth(), ClientHeight()};
  Frame3D(*c, frame, clBtnShadow, clBtnHighlight, 1);
  Frame3D(*c, frame, clBtnHighlight, clBtnShadow, 1);
  if (!Caption().empty()) {
    TRect text{8, 0, ClientWidth() - 8, h};
    TRect calc = text;
    DrawText(c, Caption(), calc, DT_SINGLELINE | DT_CALCRECT);
    // Erasing 2 pixels either side of the caption breaks the frame's line behind it.
    FillBackground(c, calc.Inflate(2, 0), Color());
    c->Font()->SetColor(IsEnabled() ? Font()->Color() : clGrayText);
    DrawText(c, Caption(), text, DT_SINGLELINE);
  }
}

// ---- TComboBox ----

TComboBox::TComboBox(rtl::TComponent* owner) : TWinControl(owner) {
  SetTakesFocus(true);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
  // Screen is told the drop-down is closed, so it is not left holding this combo.
  if (Screen) Screen->DropDownClosed(this);
}

void TComboBox::SetItemIndex(int value) {
  // Out-of-range values are ignored; -1 clears the text. OnChange does not fire here; Choose fires
  // it.
  if (value < -1 || value >= items_.Count()) return;
  itemIndex_ = value;
  SetText(value >= 0 ? items_[value] : std::string());
  Invalidate();
}

void TComboBox::SetDroppedDown(bool value) {
  if (value == dropped_) return;
  // Opening needs the combo to be showing; closing is always allowed.
  if (value && !Showing()) return;
  dropped_ = value;
  // On opening the current item is hot; closed, nothing is.
  hot_ = value ? itemIndex_ : -1;
  Invalidate();
  if (value) {
    // The list is made on the first opening and kept for later ones.
    if (!list_) list_ = std::make_unique<TDropDownList>(this);
    list_->Open();
    // Screen gets a callback that closes the list through this method.
    if (Screen) Screen->DropDownOpened(this, list_.get(), [this] { SetDroppedDown(false); });
    if (OnDropDown && CanFire()) OnDropDown(this);
  } else {
    if (Screen) Screen->DropDownClosed(this);
    if (list_) list_->Hide();
    if (OnCloseUp && CanFire()) OnCloseUp(this);
  }
}

void TComboBox::SetHotIndex(int index) {
  // Out of range or unchanged indexes do nothing; the list shows the new hot row only while open.
  if (index < -1 || index >= items_.Count() || index == hot_) return;
  hot_ = index;
  if (list_ && dropped_) list_->Items()->ShowHot();
}

void TComboBox::Choose(int index) {
  // The list closes even when the index is invalid or already chosen; only a new valid index
  // changes the item and fires OnChange.
  SetDroppedDown(false);
  if (index < 0 || index >= items_.Count() || index == itemIndex_) return;
  SetItemIndex(index);
  if (OnChange && CanFire()) OnChange(this);
}

bool TComboBox::WantsKey(WORD key, TShiftState shift) const {
  // Enter and Escape are claimed only while the list is open.
  return TWinControl::WantsKey(key, shift) || (dropped_ && (key == VK_RETURN || key == VK_ESCAPE));
}

void TComboBox::KeyDown(WORD& Key, TShiftState Shift) {
  int n = items_.Count();
  if (Key == VK_F4 || (Shift.Contains(ssAlt) && Key == VK_DOWN)) {
    SetDroppedDown(!dropped_);
    return;
  }
  // While open, the arrows move the hot row, Enter chooses it (a hot of -1 only closes), Escape
  // closes, and every key is consumed.
  if (dropped_) {
    if (Key == VK_UP || Key == VK_DOWN) {
      // Example: hot -1 with Up gives clamp(-2, 0, n - 1) = 0.
      SetHotIndex(std::clamp(hot_ + (Key == VK_UP ? -1 : 1), 0, std::max(0, n - 1)));
    } else if (Key == VK_RETURN) {
      Choose(hot_);
    } else if (Key == VK_ESCAPE) {
      SetDroppedDown(false);
    }
    Key = 0;
    return;
  }
  // Closed, the arrows choose at once.
  if ((Key == VK_UP || Key == VK_DOWN) && n > 0) {
    // Example: itemIndex_ -1 gives item 0 for either arrow; each step fires OnChange.
    Choose(std::clamp(itemIndex_ + (Key == VK_UP ? -1 : 1), 0, n - 1));
    Key = 0;
  }
}

void TComboBox::DoExit() {
  // Leaving the combo closes its list.
  SetDroppedDown(false);
  TWinControl::DoExit();
}

int TComboBox::ListItemAt(TPoint p) const {
  if (!list_ || !dropped_) return -1;
  const TDropDownItems* rows = list_->Items();
  // The point goes through the screen into the list's coordinates; -1 when there is no list or it
  // is closed.
  return rows->ItemAt(rows->ScreenToClient(ClientToScreen(p)));
}

void TComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  // Each left press opens or closes the list.
  if (Button == mbLeft) SetDroppedDown(!dropped_);
}

void TComboBox::MouseMove(TShiftState Shift, int X, int Y) {
  TWinControl::MouseMove(Shift, X, Y);
  // A press on the box dragged over the list makes the item under the pointer hot.
  if (!MouseCaptured()) return;
  const int index = ListItemAt(Point(X, Y));
  if (index >= 0) SetHotIndex(index);
}

void TComboBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseUp(Button, Shift, X, Y);
  // ... and let go there, chooses it.
  if (Button != mbLeft) return;
  const int index = ListItemAt(Point(X, Y));
  if (index >= 0) Choose(index);
}

void TComboBox::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FillBackground(c, r, IsEnabled() ? Color() : clBtnFace);
  // The text leaves 18 pixels on the right for the drop button, which is 17 pixels wide inside a
  // one-pixel border.
  TRect text{2, 0, r.Right - 18, r.Bottom};
  // A focused drop-down-list combo shows its text highlighted.
  if (Focused() && Style == csDropDownList) {
    FillBackground(c, text, clHighlight);
    c->Font()->SetColor(clHighlightText);
  } else {
    c->Font()->SetColor(IsEnabled() ? Font()->Color() : clGrayText);
  }
  DrawText(c, Text(), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  TRect button{r.Right - 17, 1, r.Right - 1, r.Bottom - 1};
  FillBackground(c, button, clBtnFace);
  c->Brush()->SetColor(clBtnText);
  int cx = button.Left + button.Width() / 2, cy = button.Top + button.Height() / 2;
  // A small triangle pointing down, centred in the button.
  c->Polygon({Point(cx - 3, cy - 1), Point(cx + 3, cy - 1), Point(cx, cy + 2)});
}
