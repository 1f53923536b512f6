#include "platform/ui/fltk/fonts.h"

// For fl_xftfont (FL/x.H): the Xft font that FLTK draws with now, whose character set says which
// characters the face holds.
#define FL_INTERNALS
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/ui/fltk/text.h"
#include "rtl/cp932.h"

namespace fltkpeer {

namespace {

// The faces the forms use for Japanese text, and the fonts drawn for them (fonts-ipafont-gothic).
// The leading blank is part of the name: FLTK's Xft back-end reads a font name's first byte as its
// style (blank plain, "B" bold, "I" italic, "P" both), so "IPAPGothic" without it would ask for an
// italic "PAPGothic", which does not exist, and every Japanese character would come out as a box.
struct FaceMapping {
  const char* face;  // UTF-8
  const char* font;  // FLTK name, plain style
};
constexpr FaceMapping kFaces[] = {
    {"ＭＳ ゴシック", " IPAGothic"},
    {"ＭＳ Ｐゴシック", " IPAPGothic"},
};
constexpr int kFaceCount = sizeof(kFaces) / sizeof(kFaces[0]);
// The face of the peer's own texts, which also draws what another face lacks.
constexpr int kUiFace = 1;

// The style bytes, indexed by bold + 2 * italic.
constexpr char kStyleBytes[4] = {' ', 'B', 'I', 'P'};

// FLTK's own sans faces, indexed the same way.
constexpr Fl_Font kSansFonts[4] = {FL_HELVETICA, FL_HELVETICA_BOLD, FL_HELVETICA_ITALIC,
                                   FL_HELVETICA_BOLD_ITALIC};

int StyleIndex(const TFontData& font) {
  return (font.Style.Contains(fsBold) ? 1 : 0) + (font.Style.Contains(fsItalic) ? 2 : 0);
}

// The mapped face of font, -1 for any other face.
int FaceIndex(const TFontData& font) {
  // Compared as CP932, the form a font's name has: Utf8Of would overwrite the text it last gave,
  // which a caller may be measuring or drawing.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const FaceMapping& f : kFaces)
      out.push_back(rtl::Utf8ToCp932(f.face));
    return out;
  }();
  for (int i = 0; i < kFaceCount; ++i)
    if (font.Name == names[i]) return i;
  return -1;
}

// The FLTK font number of face i in style s. The numbers after FL_FREE_FONT are given to the
// mapped faces on first use, four per face; FLTK keeps the name pointer, so the names live as
// long as the program.
Fl_Font MappedFont(int face, int style) {
  static bool registered[kFaceCount][4] = {};
  Fl_Font number = FL_FREE_FONT + face * 4 + style;
  if (!registered[face][style]) {
    std::string name = kFaces[face].font;
    name[0] = kStyleBytes[style];
    Fl::set_font(number, strdup(name.c_str()));
    registered[face][style] = true;
  }
  return number;
}

// The FLTK font of font's own face in its style.
Fl_Font FaceFont(const TFontData& font) {
  int face = FaceIndex(font);
  int style = StyleIndex(font);
  return face < 0 ? kSansFonts[style] : MappedFont(face, style);
}

// One piece of a text drawn from one FLTK font: bytes [begin, end) of the text.
struct Run {
  size_t begin, end;
  Fl_Font font;
};

// utf8 cut into runs: the characters that font's face has stay in it, the others go to the
// fallback face in the same style. Every face holds ASCII, so a text of ASCII alone (most of what a
// grid shows) is one run without a look at the face. Leaves FLTK's current font unspecified.
void CutIntoRuns(const TFontData& font, std::string_view utf8, std::vector<Run>& runs) {
  runs.clear();
  const Fl_Font own = FaceFont(font);
  const Fl_Font fallback = MappedFont(kUiFace, StyleIndex(font));
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const XftFont* xft = nullptr;
  if (!ascii && own != fallback) {
    fl_font(own, font.PixelHeight);
    xft = static_cast<const XftFont*>(fl_xftfont);
  }
  if (!xft || !xft->charset) {
    runs.push_back(Run{0, utf8.size(), own});
    return;
  }
  const char* const begin = utf8.data();
  const char* const end = begin + utf8.size();
  for (const char* p = begin; p < end;) {
    int len = 1;
    const unsigned c = fl_utf8decode(p, end, &len);
    const Fl_Font f = c < 0x80 || FcCharSetHasChar(xft->charset, c) ? own : fallback;
    const size_t at = static_cast<size_t>(p - begin);
    if (runs.empty() || runs.back().font != f) runs.push_back(Run{at, at, f});
    p += len > 0 ? len : 1;
    runs.back().end = static_cast<size_t>(p - begin);
  }
}

}  // namespace

std::string FontNameFor(const TFontData& font) {
  int face = FaceIndex(font);
  if (face < 0) return Fl::get_font(kSansFonts[StyleIndex(font)]);
  std::string name = kFaces[face].font;
  name[0] = kStyleBytes[StyleIndex(font)];
  return name;
}

int UiFontNumber() {
  return MappedFont(kUiFace, 0);
}

void SelectUiFont(int pixelHeight) {
  fl_font(UiFontNumber(), pixelHeight);
}

void SelectFont(const TFontData& font) {
  fl_font(FaceFont(font), font.PixelHeight);
}

namespace {

// X speaks 16 bits: Xft gives a text's advance as a signed 16-bit number (about 4,700 "a" wrap
// to a negative width), and a drawing's coordinates are 16-bit too. A run is therefore measured
// and drawn in pieces of a few dozen characters, each far narrower than 32,767 pixels (no glyph
// of the faces here is wider than four times the font's height), and only the pieces that reach
// into the clip are drawn: nothing that cannot be seen is sent, and every coordinate sent lies
// within a piece of the clip.
constexpr int kPieceWidthLimit = 2048;
// The largest coordinate of any drawable.
constexpr int kMaxCoordinate = 32767;

int PieceChars(int pixelHeight) {
  return std::max(1, kPieceWidthLimit / (4 * std::max(1, pixelHeight)));
}

// The offset in utf8 after count characters from at, or end when fewer are left.
size_t AfterChars(std::string_view utf8, size_t at, size_t end, int count) {
  for (; at < end && count > 0; --count) {
    ++at;
    while (at < end && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}

// The part [left, right) of a line of FLTK's current font with its baseline at baseline that
// FLTK's clip lets through; false when none of it shows.
bool VisibleSpan(int baseline, int& left, int& right) {
  const int height = fl_height();
  const int top = baseline - (height - fl_descent());
  if (height <= 0 || top + height <= 0 || top >= kMaxCoordinate) return false;
  int X = 0, Y = 0, W = 0, H = 0;
  fl_clip_box(0, std::max(top, 0), kMaxCoordinate,
              std::min(top + height, kMaxCoordinate) - std::max(top, 0), X, Y, W, H);
  if (W <= 0 || H <= 0) return false;
  left = X;
  right = X + W;
  return true;
}

// Walks the runs of utf8 in font piece by piece from x on. Measuring (draw null): returns the
// whole width. Drawing: draws at baseline the pieces that reach into the clip, stops at the first
// piece past it, and sets *draw to the extent drawn. Each piece's width is Xft's advance, a whole
// number of pixels, so the pieces of a text and of any of its starts add up alike: what a caret,
// an ellipsis or a fit measures is what is drawn.
int WalkRuns(const TFontData& font, std::string_view utf8, TDrawnSpan* draw, int x, int baseline) {
  int left = 0, right = 0;
  if (draw != nullptr) {
    *draw = TDrawnSpan{};
    SelectFont(font);
    if (!VisibleSpan(baseline, left, right)) return 0;
  }
  static std::vector<Run> runs;
  CutIntoRuns(font, utf8, runs);
  const int piece = PieceChars(font.PixelHeight);
  double advance = 0;
  bool past = false;  // drawing has passed the clip's right edge
  for (size_t i = 0; i < runs.size() && !past; ++i) {
    const Run& r = runs[i];
    fl_font(r.font, font.PixelHeight);
    for (size_t at = r.begin; at < r.end;) {
      const double from = x + advance;
      if (draw != nullptr && from >= right) {
        past = true;
        break;
      }
      const size_t next = AfterChars(utf8, at, r.end, piece);
      const char* text = utf8.data() + at;
      const int n = static_cast<int>(next - at);
      const double width = fl_width(text, n);
      if (draw != nullptr && from + width > left) {
        const int px = static_cast<int>(from + 0.5);
        fl_draw(text, n, px, baseline);
        if (draw->Right <= draw->Left) draw->Left = px;
        draw->Right = static_cast<int>(from + width + 0.5);
      }
      advance += width;
      at = next;
    }
  }
  SelectFont(font);
  return static_cast<int>(std::min(advance + 0.5, double{INT_MAX}));
}

}  // namespace

TDrawnSpan DrawUtf8(const TFontData& font, std::string_view utf8, int x, int baseline) {
  TDrawnSpan drawn;
  WalkRuns(font, utf8, &drawn, x, baseline);
  return drawn;
}

int TFltkMeasurer::TextWidth(const TFontData& font, std::string_view text) {
  if (text.empty()) return 0;
  return WalkRuns(font, Utf8Of(text, font.Charset), nullptr, 0, 0);
}

int TFltkMeasurer::TextHeight(const TFontData& font) {
  SelectFont(font);
  return fl_height();
}

}  // namespace fltkpeer
