#include "rtl/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <utility>

namespace rtl {

namespace {

constexpr bool IsBlank(unsigned char b) {
  return b <= 0x20;
}

constexpr char FoldUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
constexpr char FoldLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

template <char (*Fold)(char)>
std::string FoldCase(std::string_view s) {
  std::string r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(r[i]))) {
      ++i;  // leave the trail byte alone
      continue;
    }
    r[i] = Fold(r[i]);
  }
  return r;
}

// How a lossy conversion steps over input it cannot convert: one "?" stands for a whole character.
enum class Skip { Fail, Cp932Char, Utf8Char };

// Length of the character at the start of rest (not empty) that could not be converted.
size_t BadCharLength(std::string_view rest, Skip skip) {
  const unsigned char b = rest[0];
  size_t n = 1;
  if (skip == Skip::Cp932Char) {
    if (IsLeadByte(b) && rest.size() >= 2) {
      const unsigned char t = rest[1];
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) n = 2;
    }
  } else if (skip == Skip::Utf8Char && b >= 0xC2 && b <= 0xF4) {
    // A lead byte and the continuation bytes that follow it, at most four bytes in all.
    while (n < rest.size() && n < 4 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80)
      ++n;
  }
  return n;
}

// One conversion through cd, from its initial state. Unless skip is Fail, input that cannot be
// converted is replaced by "?" (one per character) and conversion goes on; with Fail the
// conversion fails.
bool ConvertWith(iconv_t cd, std::string_view in, std::string& out, Skip skip) {
  out.clear();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buf[4096];
  while (true) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, inLeft ? &inp : nullptr, &inLeft, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Flush any shift state.
        outp = buf;
        outLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &outp, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        return true;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    if ((errno == EILSEQ || errno == EINVAL) && skip != Skip::Fail && inLeft > 0) {
      out.push_back('?');
      size_t n = BadCharLength(std::string_view(inp, inLeft), skip);
      inp += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (inLeft == 0) return true;
      continue;
    }
    return false;
  }
}

// One conversion with a converter of its own.
bool Convert(const char* from, const char* to, std::string_view in, std::string& out, Skip skip) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool ok = ConvertWith(cd, in, out, skip);
  iconv_close(cd);
  return ok;
}

// The kept converters of Cp932ToUtf8 and Utf8ToCp932, never destroyed: a thread may still
// convert while the process exits.
TCodeConverter& Cp932ToUtf8Converter() {
  static auto* converter = new TCodeConverter("CP932", "UTF-8", TCodeConverter::TInput::Cp932);
  return *converter;
}

TCodeConverter& Utf8ToCp932Converter() {
  static auto* converter = new TCodeConverter("UTF-8", "CP932", TCodeConverter::TInput::Utf8);
  return *converter;
}

}  // namespace

bool IsTrailByteAt(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  size_t k = 0;
  while (k < i)
    k += IsLeadByte(static_cast<unsigned char>(s[k])) ? 2 : 1;
  return k == i + 1;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b]))
    ++b;
  while (e > b && IsBlank(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b]))
    ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1]))
    --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  return FoldCase<FoldUpper>(s);
}
std::string LowerCase(std::string_view s) {
  return FoldCase<FoldLower>(s);
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  bool trail = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (!trail) {
      x = static_cast<unsigned char>(FoldUpper(static_cast<char>(x)));
      y = static_cast<unsigned char>(FoldUpper(static_cast<char>(y)));
    }
    if (x != y) return x < y ? -1 : 1;
    trail = !trail && IsLeadByte(static_cast<unsigned char>(a[i]));
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareStr(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool IconvConvert(const char* fromCode, const char* toCode, std::string_view in, std::string& out) {
  return Convert(fromCode, toCode, in, out, Skip::Fail);
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  if (!Cp932ToUtf8Converter().Convert(cp932, out)) out = AsciiText(cp932);
  return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
  std::string out;
  if (Utf8ToCp932Converter().Convert(utf8, out)) return out;
  // One "?" for a lead byte and the continuation bytes after it, or for a stray byte.
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b <= 0x7F)
      out += utf8[i];
    else if ((b & 0xC0) != 0x80 || i == 0 || (static_cast<unsigned char>(utf8[i - 1]) & 0x80) == 0)
      out += '?';
  }
  return out;
}

std::string AsciiText(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size());
  for (size_t i = 0; i < cp932.size(); i += CharLength(cp932, i))
    out += static_cast<unsigned char>(cp932[i]) > 0x7F ? '?' : cp932[i];
  return out;
}

// ---- TCodeConverter ----

TCodeConverter::TCodeConverter(std::string fromCode, std::string toCode, TInput input)
    : from_(std::move(fromCode)), to_(std::move(toCode)), input_(input) {}

TCodeConverter::~TCodeConverter() {
  if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

bool TCodeConverter::Open() {
  std::lock_guard<std::mutex> l(lock_);
  return OpenLocked();
}

bool TCodeConverter::OpenLocked() {
  if (cd_) return true;
  iconv_t cd = iconv_open(to_.c_str(), from_.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  cd_ = cd;
  return true;
}

bool TCodeConverter::Convert(std::string_view in, std::string& out) {
  std::lock_guard<std::mutex> l(lock_);
  if (!OpenLocked()) {
    out.clear();
    return false;
  }
  const Skip skip = input_ == TInput::Cp932 ? Skip::Cp932Char : Skip::Utf8Char;
  if (ConvertWith(static_cast<iconv_t>(cd_), in, out, skip)) return true;
  out.clear();
  return false;
}

}  // namespace rtl
