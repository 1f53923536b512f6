// Texts of any length on a real display (under xvfb-run): measured as the sum of their parts, the
// part that shows drawn where it is measured and nothing the display server refuses, and an error
// the server reports written out while the program goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/core/application.h"
#include "platform/ui/core/extctrls.h"
#include "platform/ui/testkit/gui/gui.h"
#include "tests/platform/ui/fltk/refused_request.h"
#include "tests/support/files.h"

namespace {

using uitest::gui::InWindow;
using uitest::gui::Shot;
using uitest::gui::TextDrawnIn;
using uitest::gui::TGuiApp;

// "ＭＳ Ｐゴシック" in CP932: the console's face (IPAPGothic on the display).
const char kJapaneseFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (int i = 0; i < times; ++i)
    out += unit;
  return out;
}

TFontData Font(const char* name, int pixelHeight) {
  TFont font;
  font.SetName(name);
  font.SetHeight(-pixelHeight);
  return font.Data();
}

// Thousands of characters measure as many times one of them: Xft's 16-bit advance (which wraps
// at about 4,700 "a") is never asked for more than a piece of a text.
TEST(FltkText, ALongTextMeasuresAsTheSumOfItsCharacters) {
  TGuiApp kit;
  ASSERT_TRUE(kit.Ready());
  TTextMeasurer& measure = Application->WidgetSet().Measurer();
  const struct {
    const char* name;
    TFontData font;
    std::string unit;
  } cases[] = {
      {"Latin in the sans face", Font("MS Sans Serif", 13), "a"},
      {"kanji in the Japanese face", Font(kJapaneseFace, 12), "\x8a\xbf"},  // 漢
      // The kana drawn from the Japanese face, run by run.
      {"Latin and kana in the sans face", Font("MS Sans Serif", 13), "a\x82\xa0"},
  };
  for (const auto& c : cases) {
    const int unit = measure.TextWidth(c.font, c.unit);
    ASSERT_GT(unit, 0) << c.name;
    for (int n : {1000, 5000, 40000})
      EXPECT_EQ(measure.TextWidth(c.font, Repeat(c.unit, n)), n * unit) << c.name << " x " << n;
  }
}

// A text of 300 KB placed so that its middle shows in a paint box: that middle is drawn exactly
// where the measure puts it, and the display server is sent nothing it refuses (one request for
// the whole text is too long for it, and its coordinates run far past 16 bits).
TEST(FltkText, TheVisibleMiddleOfAHugeTextIsDrawnWhereItIsMeasured) {
  TGuiApp kit;
  ASSERT_TRUE(kit.Ready());
  TForm* form;
  kit.App->CreateForm(form);
  form->SetBounds(100, 100, 300, 80);
  auto* box = new TPaintBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 280, 40);
  const std::string before = Repeat("x", 150000) + " ", mark = "MARK\x8a\xbf\x8e\x9a";  // 漢字
  const std::string text = before + mark + " " + Repeat("y", 150000);
  const TFontData font = Font(kJapaneseFace, 12);
  box->OnPaint = [&](rtl::TObject*) {
    TCanvas* c = box->Canvas();
    c->Font()->SetName(kJapaneseFace);
    c->Font()->SetHeight(-12);
    c->Brush()->SetColor(clWhite);
    c->TextOut(20 - c->TextWidth(before), 10, text);
  };
  testsupport::StderrCapture err;
  const TBitmap shot = Shot(form, "huge-text");
  const std::string said = err.Take();
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(said.find("refused"), std::string::npos) << said;
  const TRect inBox = InWindow(box, Bounds(0, 0, box->Width(), box->Height()));
  const int markWidth = Application->WidgetSet().Measurer().TextWidth(font, mark);
  const TRect where = InWindow(box, Bounds(18, 8, markWidth + 4, 20));
  EXPECT_TRUE(TextDrawnIn(shot, where, mark, font, clWhite));
  EXPECT_TRUE(TextDrawnIn(shot, InWindow(box, Bounds(0, 8, 20, 20)), "xx", font, clWhite));
  EXPECT_TRUE(
      TextDrawnIn(shot, InWindow(box, Bounds(20 + markWidth, 8, 60, 20)), "yyy", font, clWhite));
  EXPECT_TRUE(TextDrawnIn(shot, inBox, "xx", font, clWhite));
}

// An error the display server reports about a request is written to stderr; the program goes on
// and its own display still serves it. (The handler is the process's: a request of another
// connection shows it without disturbing the program's own.)
TEST(FltkText, AnErrorOfTheDisplayServerIsWrittenOutAndTheProgramGoesOn) {
  TGuiApp kit;
  ASSERT_TRUE(kit.Ready());
  testsupport::StderrCapture err;
  ASSERT_TRUE(fltktest::MapAWindowThatIsGone());
  const std::string said = err.Take();
  EXPECT_NE(said.find("BadWindow"), std::string::npos) << said;
  EXPECT_NE(said.find("going on"), std::string::npos) << said;
  TForm* form;
  kit.App->CreateForm(form);
  form->SetBounds(100, 100, 120, 60);
  EXPECT_FALSE(Shot(form, "after-an-error").Empty());
}

}  // namespace
