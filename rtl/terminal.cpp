#include "rtl/terminal.h"

#include <langinfo.h>
#include <locale.h>

#include "rtl/cp932.h"

namespace rtl {

namespace {

// The terminal's character set, read once.
const std::string& TerminalCodeset() {
  static const std::string codeset = [] {
    std::string name;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
      name = nl_langinfo_l(CODESET, loc);
      freelocale(loc);
    }
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII") name = "UTF-8";
    return name;
  }();
  return codeset;
}

// The converter, never destroyed: a thread may still write while the process exits.
TCodeConverter& Converter() {
  static auto* converter = [] {
    const std::string& codeset = TerminalCodeset();
    return new TCodeConverter("CP932", codeset == "UTF-8" ? codeset : codeset + "//TRANSLIT",
                              TCodeConverter::TInput::Cp932);
  }();
  return *converter;
}

}  // namespace

std::string TerminalText(std::string_view cp932) {
  std::string out;
  if (!Converter().Convert(cp932, out)) out = AsciiText(cp932);
  return out;
}

bool PrepareTerminalText() {
  return Converter().Open();
}

}  // namespace rtl
