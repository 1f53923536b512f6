#include "platform/ui/fltk/paint.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/ui/fltk/fonts.h"
#include "platform/ui/fltk/text.h"

namespace fltkpeer {

void SetColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  fl_color(static_cast<uchar>(GetRValue(rgb)), static_cast<uchar>(GetGValue(rgb)),
           static_cast<uchar>(GetBValue(rgb)));
}

TFltkPaintDevice::~TFltkPaintDevice() {
  if (clipped_) fl_pop_clip();
}

void TFltkPaintDevice::SetTarget(const TControl*, TPoint origin, const TRect& clip) {
  if (clipped_) fl_pop_clip();
  origin_ = origin;
  // fl_push_clip narrows the clip already in force (the window's damaged part).
  fl_push_clip(origin.X + clip.Left, origin.Y + clip.Top, std::max(clip.Width(), 0),
               std::max(clip.Height(), 0));
  clipped_ = true;
}

namespace {

// The largest coordinate of any drawable; X takes 16-bit coordinates and sizes.
constexpr long long kMaxCoordinate = 32767;

// The rectangle x, y, w, h (FLTK's coordinates) cut to FLTK's clip grown by a pixel all round:
// what lies further out cannot show (a cell many times wider than the screen, say), and a
// frame's edges outside the clip stay outside it. False when none of it shows.
bool CutToClip(int& x, int& y, int& w, int& h) {
  const long long left = std::max<long long>(x, -1), top = std::max<long long>(y, -1);
  const long long right = std::min<long long>(static_cast<long long>(x) + w, kMaxCoordinate);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + h, kMaxCoordinate);
  if (right <= left || bottom <= top) return false;
  int X = 0, Y = 0, W = 0, H = 0;
  fl_clip_box(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top), X, Y, W, H);
  if (W <= 0 || H <= 0) return false;
  const long long l = std::max<long long>(left, X - 1), t = std::max<long long>(top, Y - 1);
  const long long r = std::min<long long>(right, X + W + 1);
  const long long b = std::min<long long>(bottom, Y + H + 1);
  x = static_cast<int>(l);
  y = static_cast<int>(t);
  w = static_cast<int>(r - l);
  h = static_cast<int>(b - t);
  return true;
}

}  // namespace

void TFltkPaintDevice::FillRect(const TRect& rect, TColor color) {
  if (rect.IsEmpty()) return;
  int x = origin_.X + rect.Left, y = origin_.Y + rect.Top, w = rect.Width(), h = rect.Height();
  if (!CutToClip(x, y, w, h)) return;
  SetColor(color);
  fl_rectf(x, y, w, h);
}

void TFltkPaintDevice::Line(TPoint from, TPoint to, TColor color, int width, TPenStyle style) {
  if (from == to || style == psClear) return;
  // FLTK draws both end points; the line ends one step before `to` along its longer axis.
  int dx = to.X - from.X, dy = to.Y - from.Y;
  int steps = std::max(std::abs(dx), std::abs(dy));
  TPoint end{to.X - static_cast<int>(std::lround(static_cast<double>(dx) / steps)),
             to.Y - static_cast<int>(std::lround(static_cast<double>(dy) / steps))};
  SetColor(color);
  fl_line_style(style == psDot ? FL_DOT : FL_SOLID, width > 1 ? width : 0);
  fl_line(origin_.X + from.X, origin_.Y + from.Y, origin_.X + end.X, origin_.Y + end.Y);
  fl_line_style(FL_SOLID, 0);
}

void TFltkPaintDevice::Polygon(const std::vector<TPoint>& points, TColor fill, TColor outline) {
  if (points.empty()) return;
  auto vertices = [&] {
    for (TPoint p : points)
      fl_vertex(origin_.X + p.X, origin_.Y + p.Y);
  };
  if (fill != clNone) {
    SetColor(fill);
    fl_begin_complex_polygon();
    vertices();
    fl_end_complex_polygon();
  }
  if (outline != clNone) {
    SetColor(outline);
    fl_begin_loop();
    vertices();
    fl_end_loop();
  }
}

void TFltkPaintDevice::Text(int x, int y, std::string_view text, const TFontData& font) {
  if (text.empty()) return;
  SelectFont(font);
  SetColor(font.Color);
  const int left = origin_.X + x;
  const int baseline = origin_.Y + y + fl_height() - fl_descent();
  const TDrawnSpan drawn = DrawUtf8(font, Utf8Of(text, font.Charset), left, baseline);
  if (drawn.Right <= drawn.Left) return;
  // Under and through the pieces drawn, so the lines too stay near the clip.
  if (font.Style.Contains(fsUnderline)) fl_xyline(drawn.Left, baseline + 1, drawn.Right - 1);
  if (font.Style.Contains(fsStrikeOut))
    fl_xyline(drawn.Left, baseline - (fl_height() - fl_descent()) / 3, drawn.Right - 1);
}

void TFltkPaintDevice::FocusRect(const TRect& rect) {
  if (rect.IsEmpty()) return;
  int x = origin_.X + rect.Left, y = origin_.Y + rect.Top, w = rect.Width(), h = rect.Height();
  if (!CutToClip(x, y, w, h)) return;
  SetColor(clBlack);
  fl_line_style(FL_DOT, 0);
  fl_rect(x, y, w, h);
  fl_line_style(FL_SOLID, 0);
}

void TFltkPaintDevice::Bitmap(int x, int y, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  std::vector<uchar> rgba(static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 4);
  size_t i = 0;
  for (uint32_t argb : bitmap.Pixels()) {
    rgba[i++] = static_cast<uchar>(argb >> 16);
    rgba[i++] = static_cast<uchar>(argb >> 8);
    rgba[i++] = static_cast<uchar>(argb);
    rgba[i++] = static_cast<uchar>(argb >> 24);
  }
  Fl_RGB_Image image(rgba.data(), bitmap.Width(), bitmap.Height(), 4);
  image.draw(origin_.X + x, origin_.Y + y);
}

}  // namespace fltkpeer
