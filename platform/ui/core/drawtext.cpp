/*
 * Lays out and draws text on a canvas with word wrap, "&" underline prefixes, end and path
 * ellipses, alignment and clipping. DrawText first splits the text into paragraphs at line breaks
 * and strips each prefix. It then wraps the paragraphs into lines through WrapSpans and shortens
 * them with EllipsisText or PathEllipsisText. Finally it either measures the lines for DT_CALCRECT
 * or draws them one line height apart. CharLen keeps every step on whole CP932 characters, so a
 * double-byte character is never split, measured in halves or mistaken for a blank, "&" or line
 * break.
 */
#include "platform/ui/core/drawtext.h"

#include <vector>

#include "rtl/cp932.h"

namespace {

// Bytes of the character starting at s[i].
size_t CharLen(std::string_view s, size_t i) {
  // A lead byte that is the last byte of the string counts as one byte, so no caller reads past
  // the end.
  if (rtl::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) return 2;
  return 1;
}

// A display line with the position of its underlined character carried along through wrapping and
// cutting.
struct Line {
  std::string text;
  int prefix = -1;  // byte index of the underlined character
};

// Splits one paragraph (no line breaks) into lines no wider than width.
void WrapParagraph(const TCanvas& canvas, const Line& para, int width, std::vector<Line>& out) {
  // Each span becomes one line, and the prefix moves to the line whose bytes hold it, counted from
  // that line's start. A prefix on a blank dropped at a break ends up on no line, so nothing is
  // underlined.
  for (const TTextSpan& span : WrapSpans(canvas, para.text, width)) {
    Line l;
    l.text = para.text.substr(span.Start, span.End - span.Start);
    // For example, a prefix at byte 7 in a span [5, 12) becomes byte 2 of that line.
    if (para.prefix >= static_cast<int>(span.Start) && para.prefix < static_cast<int>(span.End))
      l.prefix = para.prefix - static_cast<int>(span.Start);
    out.push_back(std::move(l));
  }
}

}  // namespace

std::vector<TTextSpan> WrapSpans(const TCanvas& canvas, std::string_view s, int width,
                                 size_t maxLines) {
  std::vector<TTextSpan> spans;
  size_t start = 0;
  while (start < s.size() && spans.size() < maxLines) {
    // The line's end: after the most whole characters from start that fit in width, one at
    // least. A run's width grows with its length, so the count is found by doubling it and then
    // halving the gap: a few measures of the line, not one per character.
    std::vector<size_t> ends;  // ends[k]: the byte after the line's character k + 1
    const auto grow = [&](size_t count) {
      while (ends.size() < count) {
        const size_t from = ends.empty() ? start : ends.back();
        if (from >= s.size()) break;
        ends.push_back(from + CharLen(s, from));
      }
    };
    const auto fits = [&](size_t count) {
      return canvas.TextWidth(s.substr(start, ends[count - 1] - start)) <= width;
    };
    // The search starts from one character because a line always takes at least one character,
    // even when that character alone is wider than width.
    size_t fit = 1;      // this many characters fit (or make the one character every line has)
    size_t tooMany = 0;  // this many do not fit; 0 while unknown
    // Trace with 10 characters left, of which 6 fit: probes 2 and 4 fit, so fit becomes 4, and
    // probe 8 does not, so tooMany becomes 8. Halving then tries 6 (fits) and 7 (does not), which
    // leaves fit at 6.
    for (size_t probe = 2; tooMany == 0; probe *= 2) {
      grow(probe);
      const size_t count = std::min(probe, ends.size());
      if (count <= fit) {
        tooMany = fit + 1;  // the text ends: everything fits
      } else if (fits(count)) {
        fit = count;
        // A probe cut short by the end of the text that still fits means the rest of the text
        // fits.
        if (count < probe) tooMany = fit + 1;
      } else {
        tooMany = count;
      }
    }
    // Invariant: fit characters fit and tooMany do not, so the gap halves until they are adjacent.
    while (tooMany - fit > 1) {
      const size_t mid = fit + (tooMany - fit) / 2;
      if (fits(mid))
        fit = mid;
      else
        tooMany = mid;
    }
    const size_t end = ends[fit - 1];
    // A blank is never the byte of a double-byte character, so the last one is found by bytes.
    size_t lastBlank = std::string::npos;
    for (size_t i = end; i > start; --i)
      if (s[i - 1] == ' ') {
        lastBlank = i - 1;
        break;
      }
    size_t cut = end, resume = end;
    // A line breaks at a blank only when text follows it and the blank is not the line's first
    // byte. With "ab cd" and 4 characters fitting, end is 4 and the blank is at 2, so the span is
    // [0, 2) and the next line starts at 3.
    if (end < s.size() && lastBlank != std::string::npos && lastBlank > start) {
      cut = lastBlank;
      resume = lastBlank + 1;
    }
    spans.push_back(TTextSpan{start, cut});
    start = resume;
    // The condition on resume holds only after a blank break. There, the following blanks are
    // skipped so the next line does not begin with them; a break between characters keeps its
    // blanks.
    while (start < s.size() && s[start] == ' ' && resume == cut + 1)
      ++start;
  }
  // The loop never runs for empty text, so the one empty span is added here.
  if (s.empty()) spans.push_back(TTextSpan{});
  return spans;
}

std::string StripPrefix(std::string_view text, int* prefixPos) {
  std::string out;
  int pos = -1;
  // Only a single-byte "&" acts as a prefix, so a trail byte equal to "&" stays text. A final "&"
  // with nothing after it is kept literally. With several prefixes, the last one wins: "&A&B"
  // gives "AB" with position 1.
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLen(text, i);
    if (n == 1 && text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        out += '&';
        i += 2;
        continue;
      }
      // The position is the byte the next character will take in out. For "&File" that is 0.
      pos = static_cast<int>(out.size());
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  if (prefixPos) *prefixPos = pos;
  return out;
}

char AcceleratorOf(std::string_view caption) {
  int pos = -1;
  std::string plain = StripPrefix(caption, &pos);
  // Lower-case letters are raised to upper case. Any other character under the prefix, including a
  // double-byte one, gives 0.
  if (pos < 0 || pos >= static_cast<int>(plain.size())) return 0;
  unsigned char c = static_cast<unsigned char>(plain[pos]);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
  return 0;
}

std::string EllipsisText(const TCanvas& canvas, std::string_view text, int width) {
  if (canvas.TextWidth(text) <= width) return std::string(text);
  size_t best = 0;
  // The kept prefix grows one whole character at a time and stops at the first one where prefix
  // plus "..." is too wide. If even one character is too wide, best stays 0 and the result is
  // "..." alone.
  for (size_t i = 0; i < text.size();) {
    size_t next = i + CharLen(text, i);
    std::string candidate = std::string(text.substr(0, next)) + "...";
    if (canvas.TextWidth(candidate) > width) break;
    best = next;
    i = next;
  }
  return std::string(text.substr(0, best)) + "...";
}

std::string PathEllipsisText(const TCanvas& canvas, std::string_view path, int width) {
  if (canvas.TextWidth(path) <= width) return std::string(path);
  // The last "\" that is a character of its own, found walking whole characters.
  size_t last = std::string::npos;
  // The loop steps by CharLen, so a trail byte equal to "\" is never taken as a separator.
  for (size_t i = 0; i < path.size(); i += CharLen(path, i))
    if (path[i] == '\\') last = i;
  if (last == std::string::npos) return EllipsisText(canvas, path, width);
  // For "C:\dir\sub\file.txt" the tail is "...\file.txt", and the loop below keeps as much of
  // "C:\dir\sub" as fits in front of it.
  const std::string tail = "..." + std::string(path.substr(last));
  if (canvas.TextWidth(tail) > width) return EllipsisText(canvas, path, width);
  size_t best = 0;
  for (size_t i = 0; i < last;) {
    const size_t next = i + CharLen(path, i);
    if (canvas.TextWidth(std::string(path.substr(0, next)) + tail) > width) break;
    best = next;
    i = next;
  }
  return std::string(path.substr(0, best)) + tail;
}

int DrawText(TCanvas* canvas, std::string_view text, TRect& rect, UINT format) {
  // Paragraphs, each with its prefix.
  std::vector<Line> paragraphs;
  // With DT_NOPREFIX the prefix stays at -1, so no line is underlined.
  auto addParagraph = [&](std::string_view p) {
    Line l;
    if (format & DT_NOPREFIX) {
      l.text = std::string(p);
    } else {
      l.text = StripPrefix(p, &l.prefix);
    }
    paragraphs.push_back(std::move(l));
  };
  if (format & DT_SINGLELINE) {
    addParagraph(text);
  } else {
    size_t start = 0;
    // Stepping by whole characters ensures CR or LF is only matched as a character of its own. CR
    // LF counts as one break, while CR CR makes an empty paragraph.
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '\r' || text[i] == '\n') {
        addParagraph(text.substr(start, i - start));
        i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
        continue;
      }
      i += CharLen(text, i);
    }
    // Text ending in a break therefore gets a final empty paragraph, which adds one line height.
    addParagraph(text.substr(start));
  }

  const int width = rect.Width();
  std::vector<Line> lines;
  for (auto& p : paragraphs) {
    // A width of 0 or less turns wrapping off, because WrapSpans would give one character per
    // line.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && width > 0) {
      WrapParagraph(*canvas, p, width, lines);
    } else {
      lines.push_back(p);
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (auto& l : lines) {
      std::string cut = (format & DT_PATH_ELLIPSIS) ? PathEllipsisText(*canvas, l.text, width)
                                                    : EllipsisText(*canvas, l.text, width);
      // cut.size() - 3 is where an end ellipsis "..." begins. A prefix on or after it points into
      // the dots, so it is dropped. A path ellipsis moves text around, so its prefix is always
      // dropped.
      if (cut != l.text) {
        // The underline stays only on a character kept before an end ellipsis.
        if ((format & DT_PATH_ELLIPSIS) || l.prefix >= static_cast<int>(cut.size()) - 3)
          l.prefix = -1;
        l.text = std::move(cut);
      }
    }
  }

  // All lines share one height, measured on a sample with an ascender and a descender.
  const int lineHeight = canvas->TextHeight("Wg");
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto& l : lines)
      widest = std::max(widest, canvas->TextWidth(l.text));
    // Only Right and Bottom change, and Left and Top are the origin. An empty text still gives one
    // line height.
    rect.Right = rect.Left + widest;
    rect.Bottom = rect.Top + total;
    return total;
  }

  int y = rect.Top;
  if (format & DT_VCENTER) {
    // Text taller than rect gives a negative offset, so the middle lines stay centred and the top
    // and bottom are clipped.
    y = rect.Top + (rect.Height() - total) / 2;
  } else if (format & DT_BOTTOM) {
    y = rect.Bottom - total;
  }
  const bool clip = !(format & DT_NOCLIP);
  TRect savedClip = canvas->ClipRect();
  // The clip is the intersection with the canvas's current clip, which is restored after the lines
  // are drawn.
  if (clip) canvas->SetClipRect(IntersectRect(savedClip, rect));
  TBrush savedBrush;
  savedBrush.Assign(*canvas->Brush());
  // A clear brush makes TextOut leave the background as it is.
  canvas->Brush()->SetStyle(bsClear);
  for (auto& l : lines) {
    int w = canvas->TextWidth(l.text);
    int x = rect.Left;
    if (format & DT_CENTER) {
      x = rect.Left + (width - w) / 2;
    } else if (format & DT_RIGHT) {
      x = rect.Right - w;
    }
    canvas->TextOut(x, y, l.text);
    // The underline spans the prefix character's own width and is drawn on the line's last pixel
    // row in the font colour. The pen is restored afterwards so later drawing is unaffected.
    if (l.prefix >= 0 && l.prefix < static_cast<int>(l.text.size())) {
      std::string_view s = l.text;
      int ux = x + canvas->TextWidth(s.substr(0, l.prefix));
      int uw = canvas->TextWidth(s.substr(l.prefix, CharLen(s, l.prefix)));
      TPen saved;
      saved.Assign(*canvas->Pen());
      canvas->Pen()->SetColor(canvas->Font()->Color());
      canvas->Pen()->SetWidth(1);
      canvas->Pen()->SetStyle(psSolid);
      canvas->MoveTo(ux, y + lineHeight - 1);
      canvas->LineTo(ux + uw, y + lineHeight - 1);
      canvas->SetPen(saved);
    }
    y += lineHeight;
  }
  canvas->SetBrush(savedBrush);
  if (clip) canvas->SetClipRect(savedClip);
  return total;
}
