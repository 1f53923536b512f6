// Byte-level helpers for 8-bit CP932 (Shift-JIS) text held in std::string, and its conversion
// through iconv. Every byte is examined as unsigned char. Lengths are in bytes. Every function is
// safe from any thread; the byte helpers are pure.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace rtl {

// True for a CP932 lead byte (0x81-0x9F, 0xE0-0xFC): the byte after it is a trail byte.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length in bytes of the character that starts at index i of s: two for a lead byte with a byte
// after it, else one. A lead byte that is the last byte of s is one character, so a walk that
// steps by this never leaves s. REQUIRES: i < s.size().
constexpr size_t CharLength(std::string_view s, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// True when the byte at index i of s is the trail byte of a double-byte character. Walks from the
// start of s, since a trail byte may itself look like a lead byte.
bool IsTrailByteAt(std::string_view s, size_t i);

// Removes bytes 0x00-0x20 from both ends, the start or the end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII case folding; the trail byte of a double-byte character is never folded.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Compares two texts with ASCII letters folded (trail bytes compared as they are): negative, zero
// or positive.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

// Byte-wise comparison (as unsigned char): negative, zero or positive.
int CompareStr(std::string_view a, std::string_view b);

// Converts between encodings with iconv. On success stores the result in out and returns true;
// on an invalid or incomplete sequence returns false and leaves out unspecified.
bool IconvConvert(const char* fromCode, const char* toCode, std::string_view in, std::string& out);

// CP932 <-> UTF-8. Input that cannot be converted (an invalid or cut-off sequence, or a character
// the other side lacks) becomes one "?" per character, so these never fail. Each direction's
// converter is made at its first use and kept (see TCodeConverter); when none can be made, the
// ASCII characters pass as they are and every other character becomes one "?", so a text that
// is not empty never comes back empty.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// What is left of CP932 text when no converter can be had: its ASCII characters as they are, every
// other character (a double-byte one, its trail byte too) as one "?".
std::string AsciiText(std::string_view cp932);

// An iconv converter from one encoding to another, made at its first use and kept until the
// object goes. Once made it converts without opening anything, so it goes on working when the
// process has run out of descriptors later (the C library loads its converters from files, and a
// load that failed is never tried again in that process: a converter made after a shortage never
// comes back). Input that cannot be converted becomes one "?" per character, a character being
// as long as `input` says. Safe from any thread: its one iconv descriptor is used under a lock.
class TCodeConverter {
 public:
  enum class TInput { Cp932, Utf8 };

  // Makes nothing yet: the converter is made by the first Open or Convert.
  TCodeConverter(std::string fromCode, std::string toCode, TInput input);
  ~TCodeConverter();
  TCodeConverter(const TCodeConverter&) = delete;
  TCodeConverter& operator=(const TCodeConverter&) = delete;

  // Makes the converter unless it is made; true when it is. A failed attempt is tried again at
  // the next call.
  bool Open();
  // Converts in into out. False, with out empty, when the converter cannot be made or the
  // conversion fails otherwise than on bad input.
  bool Convert(std::string_view in, std::string& out);

 private:
  bool OpenLocked();

  const std::string from_, to_;
  const TInput input_;
  std::mutex lock_;
  void* cd_ = nullptr;  // the iconv descriptor once made
};

}  // namespace rtl
