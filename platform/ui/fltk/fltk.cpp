#include "platform/ui/fltk/fltk.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <errno.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>

#include "platform/ui/fltk/fonts.h"
#include "platform/ui/fltk/widgetset.h"

namespace fltkpeer {

namespace {

// An error the display server reports about one request (a drawing too large for it, a window
// gone meanwhile) costs that request alone: it is written to stderr and the program goes on,
// where Xlib's own handler would end it. Xlib lets a handler make no request, so this one only
// writes (the error's text comes from Xlib's tables, not from the server). The loss of the
// display itself still ends the program, through Xlib's I/O error handler.
int ReportXError(Display* display, XErrorEvent* event) {
  char text[256] = "";
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr,
               "%s: the display server refused a request: %s (error %d, request %d.%d, "
               "resource 0x%lx); going on\n",
               program_invocation_short_name, text, event->error_code, event->request_code,
               event->minor_code, event->resourceid);
  return 0;
}

}  // namespace

std::unique_ptr<TWidgetSet> CreateFltkWidgetSet(std::string* error) {
  if (fl_display) return std::make_unique<TFltkWidgetSet>();
  // Opened here rather than by FLTK, whose failure ends the process.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = XDisplayName(nullptr);
    *error = std::string("cannot open the display \"") + (name ? name : "") + "\"";
    return nullptr;
  }
  fl_open_display(display);
  XSetErrorHandler(ReportXError);
  return std::make_unique<TFltkWidgetSet>();
}

std::string FontNameOf(const TFontData& font) {
  return FontNameFor(font);
}

std::string ResolvedFamilyOf(const TFontData& font) {
  // FLTK asks fontconfig for the name without its style byte.
  std::string family = FontNameFor(font).substr(1);
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!pattern) return "";
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string out;
  FcChar8* name = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    out = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace fltkpeer
