#include "net/mail/jcode.h"

#include <gtest/gtest.h>

#include <functional>

#include "rtl/cp932.h"
#include "tests/net/mail/tool.h"

namespace net::mail {
namespace {

using testing::DecodeWithPython;
using testing::FindProgram;
using testing::PythonPath;

const std::string kEnter = "\x1b$B";
const std::string kLeave = "\x1b(J";
const std::string kEnd = "\x1b(B";

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

// Every two-byte CP932 code of the JIS X 0208 rows (leads 0x81-0x84, 0x88-0x9F, 0xE0-0xEA) that
// CP932 defines, as iconv reads it.
const std::vector<std::string>& JisX0208Chars() {
  static const std::vector<std::string> chars = [] {
    std::vector<std::string> v;
    for (int lead = 0x81; lead <= 0xEA; ++lead) {
      if ((lead > 0x84 && lead < 0x88) || (lead > 0x9F && lead < 0xE0)) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        std::string c = Bytes({lead, trail}), utf8;
        if (rtl::IconvConvert("CP932", "UTF-8", c, utf8)) v.push_back(c);
      }
    }
    return v;
  }();
  return chars;
}

// All of them in one text, 40 to a line, with ASCII letters between some of them, so the
// converters switch modes often.
std::string AllCharsText() {
  std::string text;
  const auto& chars = JisX0208Chars();
  for (size_t i = 0; i < chars.size(); ++i) {
    text += chars[i];
    if (i % 40 == 39) text += "\r\n";
    if (i % 97 == 0) text += "Ab";
  }
  return text;
}

TEST(JisX0208, EveryCharacterRoundTripsAndIconvAgrees) {
  const auto& chars = JisX0208Chars();
  ASSERT_EQ(chars.size(), 6879u);  // the size of JIS X 0208
  for (const auto& c : chars) {
    SCOPED_TRACE(::testing::PrintToString(c));
    std::string jis = SjisToJis(c);
    ASSERT_EQ(jis.size(), 8u);
    ASSERT_EQ(jis.substr(0, 3), kEnter);
    ASSERT_EQ(jis.substr(5), kEnd);
    ASSERT_GE(jis[3], 0x21);
    ASSERT_LE(jis[3], 0x7E);
    ASSERT_GE(jis[4], 0x21);
    ASSERT_LE(jis[4], 0x7E);
    ASSERT_EQ(JisToSjis(jis), c);
  }

  const std::string text = AllCharsText();
  const std::string jis = SjisToJis(text);
  EXPECT_EQ(JisToSjis(jis), text);
  EXPECT_EQ(ConvertJCode(text, jcJis), jis);
  EXPECT_EQ(ConvertJCode(jis, jcSjis), text);
  std::string viaIconv;
  ASSERT_TRUE(rtl::IconvConvert("ISO-2022-JP", "CP932", jis, viaIconv));
  EXPECT_EQ(viaIconv, text);

  const std::string euc = SjisToEuc(text);
  ASSERT_TRUE(rtl::IconvConvert("EUC-JP", "CP932", euc, viaIconv));
  EXPECT_EQ(viaIconv, text);
  EXPECT_EQ(EucToSjis(euc), text);
  EXPECT_EQ(EucToJis(euc), jis);
  EXPECT_EQ(JisToEuc(jis), euc);
}

TEST(JisX0208, NkfReadsOurJisBack) {
  const std::string nkf = FindProgram("nkf");
  if (nkf.empty()) GTEST_SKIP() << "nkf is not installed";
  const std::string text = AllCharsText();
  bool ok;
  std::string back = testing::Filter(nkf, {"-J", "-s"}, SjisToJis(text), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back, text);
}

// Every half-width katakana alone, with the voiced mark and with the semi-voiced mark, between
// blanks, kanji and line ends.
std::string HalfWidthKanaText() {
  std::string text;
  for (int k = 0xA1; k <= 0xDF; ++k) {
    std::string kana = Bytes({k});
    text += kana + " " + kana + "\xde" + "\x8a\xbf" + kana + "\xdf" + "\r\n";
  }
  text += "\xb6\xde\xb7\xde\xb8\xde\xca\xdf\xcb\xdf\xcc\xdf\xb3\xde\xdc\xde\xde\xdf\r\n";
  return text;
}

TEST(HalfWidthKana, FoldsLikeNkf) {
  const std::string nkf = FindProgram("nkf");
  if (nkf.empty()) GTEST_SKIP() << "nkf is not installed";
  const std::string text = HalfWidthKanaText();
  bool ok;
  const std::string nkfJis = testing::Filter(nkf, {"-S", "-j"}, text, ok);
  ASSERT_TRUE(ok);
  const std::string expected = testing::Filter(nkf, {"-J", "-s"}, nkfJis, ok);
  ASSERT_TRUE(ok);
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(expected[i]);
    ASSERT_FALSE(b >= 0xA1 && b <= 0xDF) << "nkf left a half-width kana at " << i;
    if (rtl::IsLeadByte(b)) ++i;
  }

  const std::string ours = SjisToJis(text);
  EXPECT_EQ(testing::Filter(nkf, {"-J", "-s"}, ours, ok), expected);
  ASSERT_TRUE(ok);
  EXPECT_EQ(JisToSjis(ours), expected);
  std::string oursByIconv, nkfByIconv;
  ASSERT_TRUE(rtl::IconvConvert("ISO-2022-JP", "CP932", ours, oursByIconv));
  ASSERT_TRUE(rtl::IconvConvert("ISO-2022-JP", "CP932", nkfJis, nkfByIconv));
  EXPECT_EQ(oursByIconv, nkfByIconv);
  // The EUC form of the kana (0x8E k) folds the same way.
  EXPECT_EQ(EucToJis(SjisToEuc(text)), ours);
}

TEST(HalfWidthKana, VoicedAndSemiVoicedMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xb6\xde", Bytes({0x25, 0x2C})},
      {"\xca\xdf", Bytes({0x25, 0x51})},
      {"\xb3\xde", Bytes({0x25, 0x74})},
      {"\xca\xde", Bytes({0x25, 0x50})},
      {"\xc2\xde", Bytes({0x25, 0x45})},
      {"\xce\xdf", Bytes({0x25, 0x5D})},
      {"\xb1\xde", Bytes({0x25, 0x22, 0x21, 0x2B})},  // no voiced a: two characters
      {"\xb6\xdf", Bytes({0x25, 0x2B, 0x21, 0x2C})},
      {"\xdc\xde", Bytes({0x25, 0x6F, 0x21, 0x2B})},
      {"\xa1\xa4\xb0", Bytes({0x21, 0x23, 0x21, 0x22, 0x21, 0x3C})},
  };
  for (const auto& [sjis, pairs] : cases) {
    SCOPED_TRACE(::testing::PrintToString(sjis));
    EXPECT_EQ(SjisToJis(sjis), kEnter + pairs + kEnd);
    EXPECT_EQ(EucToJis(SjisToEuc(sjis)), kEnter + pairs + kEnd);
  }
  size_t pos = 0;
  EXPECT_EQ(SjisKanaToJis("\xb6\xde"
                          "x",
                          pos),
            (TBytePair{0x25, 0x2C}));
  EXPECT_EQ(pos, 2u);
  pos = 0;
  EXPECT_EQ(SjisKanaToJis("\xb6x", pos), (TBytePair{0x25, 0x2B}));
  EXPECT_EQ(pos, 1u);
  pos = 0;
  EXPECT_EQ(EucKanaToJis("\x8e\xca\x8e\xdf", pos), (TBytePair{0x25, 0x51}));
  EXPECT_EQ(pos, 4u);
  pos = 0;
  EXPECT_EQ(EucKanaToJis("\x8e\x41", pos), (TBytePair{0x22, 0x2E}));  // not a kana
  EXPECT_EQ(pos, 2u);
}

// What is wrong with the JIS text jis, or "" when nothing is: every byte is 7-bit, and between
// ESC "$" "B" and the escape sequence that leaves double-byte mode there are only whole pairs of
// bytes in 0x21..0x7E.
std::string SevenBitFault(const std::string& jis) {
  bool dbcs = false;
  size_t pairBytes = 0;
  for (size_t i = 0; i < jis.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(jis[i]);
    if (b >= 0x80) return "8-bit byte at " + std::to_string(i);
    if (b == 0x1b) {
      if (pairBytes % 2 != 0) return "half a pair before " + std::to_string(i);
      if (jis.size() - i < 3) return "cut escape sequence at " + std::to_string(i);
      dbcs = jis[i + 1] == '$';
      pairBytes = 0;
      i += 2;
      continue;
    }
    if (!dbcs) continue;
    if (b < 0x21 || b > 0x7e)
      return "byte " + std::to_string(b) + " in a pair at " + std::to_string(i);
    ++pairBytes;
  }
  if (dbcs) return "ends in double-byte mode";
  return "";
}

// What a reader of the mail sees: the JIS pairs back in Shift-JIS, read as CP932.
std::string Reads(const std::string& jis) {
  return rtl::Cp932ToUtf8(JisToSjis(jis));
}

// The characters CP932 holds twice: an IBM extension comes out at its other code, which JIS
// readers know; nkf agrees. What has no JIS form and the bytes that start no character become
// geta marks, and the byte after them is read again; there nkf loses or garbles text.
TEST(SjisToJis, IbmExtensionsUserDefinedAndStrayBytes) {
  const std::string geta = "\x22\x2e";
  struct Row {
    const char* what;
    std::string sjis;
    std::string jis;
    const char* reads;
    bool nkfAgrees;
  } rows[] = {
      {"hashigo-taka", "PC01,\xfb\xfc\x8b\xb4", "PC01," + kEnter + "|b66" + kEnd, "PC01,髙橋",
       true},
      {"tatsu-saki", "\x8eR\xfa\xb1 x", kEnter + ";3yu" + kLeave + " x", "山﨑 x", true},
      {"small roman one",
       "a\xfa\x40"
       "b",
       "a" + kEnter + "|q" + kLeave + "b", "aⅰb", true},
      {"small roman one, NEC code",
       "a\xee\xef"
       "b",
       "a" + kEnter + "|q" + kLeave + "b", "aⅰb", true},
      {"roman ten, row 13", "\xfa\x53", kEnter + "->" + kEnd, "Ⅹ", true},
      {"because, IBM", "(\xfa\x5b)", "(" + kEnter + "\"h" + kLeave + ")", "(∵)", true},
      {"because, JIS", "(\x81\xe6)", "(" + kEnter + "\"h" + kLeave + ")", "(∵)", true},
      {"not, IBM", "(\xfa\x54)", "(" + kEnter + "\"L" + kLeave + ")", "(￢)", true},
      {"not, JIS", "(\x81\xca)", "(" + kEnter + "\"L" + kLeave + ")", "(￢)", true},
      {"company, numero, tel", "\xfa\x58\xfa\x59\xfa\x5a", kEnter + "-j-b-d" + kEnd, "㈱№℡", true},
      {"last IBM kanji", "\xfc\x4b.", kEnter + "|n" + kLeave + ".", "黑.", true},
      {"user-defined first",
       "a\xf0\x40"
       "b",
       "a" + kEnter + geta + kLeave + "b", "a〓b", false},
      {"user-defined last",
       "a\xf9\xfc"
       "b",
       "a" + kEnter + geta + kLeave + "b", "a〓b", false},
      {"past the IBM area",
       "a\xfc\x4c"
       "b",
       "a" + kEnter + geta + kLeave + "b", "a〓b", false},
      {"lead byte before CR LF", "A\x83\r\nB", "A" + kEnter + geta + kLeave + "\r\nB", "A〓\r\nB",
       false},
      {"lead byte before TAB", "A\x83\tB", "A" + kEnter + geta + kLeave + "\tB", "A〓\tB", false},
      {"lead byte before 0xFD",
       "A\x83\xfd"
       "B",
       "A" + kEnter + geta + geta + kLeave + "B", "A〓〓B", false},
      {"byte 0x80", "x\x80y", "x" + kEnter + geta + kLeave + "y", "x〓y", false},
      {"byte 0xA0", "x\xa0y", "x" + kEnter + geta + kLeave + "y", "x〓y", false},
      {"byte 0xFD", "x\xfdy", "x" + kEnter + geta + kLeave + "y", "x〓y", false},
      {"byte 0xFF before kanji", "x\xff\x8a\xbf", "x" + kEnter + geta + "4A" + kEnd, "x〓漢",
       false},
      {"lead byte at the end", "x\x83", "x" + kEnter + kEnd, "x", false},
  };
  const std::string nkf = FindProgram("nkf");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string ours = SjisToJis(row.sjis);
    EXPECT_EQ(ours, row.jis);
    EXPECT_EQ(SevenBitFault(ours), "");
    EXPECT_EQ(Reads(ours), row.reads);
    if (!row.nkfAgrees || nkf.empty()) continue;
    bool ok;
    std::string byNkf = testing::Filter(nkf, {"-S", "-j"}, row.sjis, ok);
    ASSERT_TRUE(ok);
    std::string normalised = ours;  // nkf leaves double-byte mode with ESC ( B
    for (size_t at; (at = normalised.find(kLeave)) != std::string::npos;)
      normalised.replace(at, kLeave.size(), kEnd);
    EXPECT_EQ(normalised, byNkf);
  }
  if (nkf.empty()) GTEST_SKIP() << "nkf is not installed: compared without it";
}

// Each of the 388 IBM extensions comes out as one JIS pair that reads, through CP932, as the same
// character iconv reads from the IBM code, at a code outside the IBM area.
TEST(SjisToJis, EveryIbmExtensionReadsAsTheSameCharacterAsIconvSays) {
  size_t count = 0;
  for (int lead = 0xfa; lead <= 0xfc; ++lead) {
    for (int trail = 0x40; trail <= 0xfc; ++trail) {
      if (trail == 0x7f || (lead == 0xfc && trail > 0x4b)) continue;
      const std::string ibm = Bytes({lead, trail});
      SCOPED_TRACE(::testing::PrintToString(ibm));
      std::string byIconv;
      ASSERT_TRUE(rtl::IconvConvert("CP932", "UTF-8", ibm, byIconv));
      const std::string jis = SjisToJis(ibm);
      ASSERT_EQ(jis.size(), 8u);
      EXPECT_EQ(SevenBitFault(jis), "");
      const std::string back = JisToSjis(jis);
      ASSERT_EQ(back.size(), 2u);
      EXPECT_LT(static_cast<unsigned char>(back[0]), 0xfa);
      std::string backByIconv;
      ASSERT_TRUE(rtl::IconvConvert("CP932", "UTF-8", back, backByIconv));
      EXPECT_EQ(backByIconv, byIconv);
      ++count;
    }
  }
  EXPECT_EQ(count, 388u);
}

// Whatever two bytes follow an ASCII letter, the output is 7-bit ISO-2022-JP, and what follows
// them is never lost when it starts with a byte that cannot be a trail byte: a blank, a CR LF.
TEST(SjisToJis, AnyTwoBytesGiveSevenBitTextAndLoseNothingAfterThem) {
  for (int b1 = 0x80; b1 <= 0xff; ++b1) {
    for (int b2 = 0; b2 <= 0xff; ++b2) {
      if (b2 == 0x1b) continue;  // the text's own escape sequences are copied as they are
      const std::string pair = Bytes({b1, b2});
      for (const std::string& after : {std::string(" z"), std::string("\r\n")}) {
        const std::string jis = SjisToJis("a" + pair + after);
        ASSERT_EQ(SevenBitFault(jis), "") << ::testing::PrintToString(pair);
        ASSERT_TRUE(jis.ends_with(after)) << ::testing::PrintToString(pair);
      }
    }
  }
}

TEST(DetectJCode, Table) {
  const std::pair<std::string, int> cases[] = {
      {"", jcAscii},
      {"hello", jcAscii},
      {"\x1b(Jabc", jcAscii},
      {"abc\x83", jcAscii},  // the last byte is never examined
      {"\x80\xa0x", jcAscii},
      {"\x05"
       "abc",
       jcBinary},
      {"ab\xff"
       "c",
       jcBinary},
      {"abc\x05", jcAscii},
      {"a\x1b$B%+\x1b(J", jcJis},
      {"\x1b$@%+", jcOldJis},
      {"\x83\x41", jcSjis},
      {"\x8e\x40x", jcSjis},
      {"\x8e\xb1\x8e\xb1", jcEucOrSjis},
      {"\xb4\xc1\xbb\xfa", jcEuc},
      {"\xb1\xf0", jcEuc},
      {"\xb1\xb1", jcEucOrSjis},
      {"\xb1\x41", jcSjis},
      {"\xa4\xe0\x81x", jcSjis},
      {"\xa4\xe0\xfdx", jcEuc},
      {"\xa4\xe0\xa1\xa1", jcEucOrSjis},
      {"\xa4\xe0\x1b$Bxx", jcEucOrSjis},  // the byte that stops the run is used up
      {"\xf0\xa1", jcEuc},
      {"\xe0\x40", jcSjis},
      {"\xe0\xfd", jcEuc},
      {"\xe0\xa1", jcEucOrSjis},
      {std::string(600, 'a') + "\x05"
                               "a",
       jcBinary},
      {"\x83\x41" + std::string(505, 'a') +
           "\x05"
           "a",
       jcBinary},  // inside the first 512
      {"\x83\x41" + std::string(600, 'a') +
           "\x05"
           "a",
       jcSjis},
  };
  for (const auto& [text, code] : cases)
    EXPECT_EQ(DetectJCode(text), code) << ::testing::PrintToString(text);
}

TEST(Converters, KnownOutputs) {
  using Fn = std::function<std::string(std::string_view)>;
  const std::tuple<const char*, Fn, std::string, std::string> cases[] = {
      {"SjisToJis", SjisToJis, "\x83\x4a\x41", kEnter + "%+" + kLeave + "A"},
      {"SjisToJis", SjisToJis, "\x83\x4a", kEnter + "%+" + kEnd},
      {"SjisToJis", SjisToJis, "a\r\n\x83\x41\r\nb", "a\r\n" + kEnter + "%\"" + kLeave + "\r\nb"},
      {"EucToJis", EucToJis,
       "\xa5\xab"
       "A",
       kEnter + "%+" + kLeave + "A"},
      {"JisToSjis", JisToSjis, kEnter + "%+" + kLeave + "x",
       "\x83\x4a"
       "x"},
      {"JisToSjis", JisToSjis, kEnter + kEnter + "%+" + kEnd, "\x83\x4a"},
      {"JisToSjis", JisToSjis, kEnter + "%+\r\n%+" + kEnd, "\x83\x4a\r\n\x83\x4a"},
      {"JisToSjis", JisToSjis, "\x1b$@4A\x1b(J", "\x8a\xbf"},
      {"JisToEuc", JisToEuc, kEnter + "%+" + kEnd + "x",
       "\xa5\xab"
       "x"},
      {"EucToSjis", EucToSjis, "\xa5\xab\x8e\xb1x", "\x83\x4a\xb1x"},
      {"SjisToEuc", SjisToEuc, "\x83\x4a\xb1x", "\xa5\xab\x8e\xb1x"},
  };
  for (const auto& [name, fn, in, out] : cases)
    EXPECT_EQ(fn(in), out) << name << " " << ::testing::PrintToString(in);
}

TEST(ConvertJCode, ByDetectedCodeAndTarget) {
  const std::string sjis = "\x8a\xbf\x8e\x9a";  // two kanji
  const std::string euc = "\xb4\xc1\xbb\xfa";
  const std::string jis = kEnter + "4A;z" + kEnd;
  const std::tuple<std::string, int, std::string> cases[] = {
      {"", jcJis, ""},
      {"plain", jcJis, "plain"},
      {sjis, jcJis, jis},
      {jis, jcJis, jis},  // already JIS: a second conversion changes nothing
      {euc, jcJis, jis},
      {euc, jcSjis, sjis},
      {jis, jcSjis, sjis},
      {jis, jcEuc, euc},
      {sjis, jcEuc, euc},
      {"\x1b$@4A;z\x1b(J", jcSjis, sjis},
      {"\x1b$@4A;z\x1b(J", jcJis, "\x1b$@4A;z\x1b(J"},
      {"\x05" + sjis, jcJis, "\x05" + sjis},  // binary
      {"\xb1\xb1", jcJis, "\xb1\xb1"},        // undecided
      {sjis, 7, sjis},
  };
  for (const auto& [in, target, out] : cases)
    EXPECT_EQ(ConvertJCode(in, target), out) << ::testing::PrintToString(in) << " to " << target;
}

// Each case converts only the first bytes of a longer string: reading past the end would pull in
// the bytes after it and change the result.
TEST(Converters, TruncatedInputStopsAtTheEnd) {
  using Fn = std::function<std::string(std::string_view)>;
  const std::tuple<const char*, Fn, std::string, size_t, std::string> cases[] = {
      {"SjisToJis", SjisToJis, "a\x83\x41", 2, "a" + kEnter + kEnd},
      {"SjisToJis", SjisToJis, "\xb6\xde", 1, kEnter + "%+" + kEnd},
      {"EucToJis", EucToJis, "\x8e\xb6\x8e\xde", 3, kEnter + "%+" + kEnd},
      {"EucToJis", EucToJis, "\x8e\xb6", 1, kEnter + kEnd},
      {"EucToJis", EucToJis, "\xa5\xab", 1, kEnter + kEnd},
      {"JisToSjis", JisToSjis, kEnter + "%+", 4, ""},
      {"JisToSjis", JisToSjis, kEnter + "%+", 2, ""},
      {"JisToEuc", JisToEuc, "x" + kEnter, 3, "x"},
      {"EucToSjis", EucToSjis, "\xa5\xab", 1, ""},
      {"EucToSjis", EucToSjis, "\x8e\xb1", 1, ""},
      {"SjisToEuc", SjisToEuc, "\x83\x4a", 1, ""},
      {"EncodeMimeHeaderJis", EncodeMimeHeaderJis, "A\x83\x41", 2, "A=?ISO-2022-JP?B?GyRCGyhC?="},
      {"DetectJCode", [](std::string_view s) { return std::to_string(DetectJCode(s)); }, "\x1b$B",
       2, "0"},
      {"DetectJCode", [](std::string_view s) { return std::to_string(DetectJCode(s)); },
       "\xa4\xe0\x40\x81", 3, "6"},
  };
  for (const auto& [name, fn, full, n, out] : cases)
    EXPECT_EQ(fn(std::string_view(full).substr(0, n)), out)
        << name << " " << ::testing::PrintToString(full) << " cut to " << n;
}

TEST(EncodeMimeHeaderJis, RunsBecomeSelfContainedWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"Kelvadon Report", "Kelvadon Report"},
      {"", ""},
      {"A\x83\x41 B", "A=?ISO-2022-JP?B?GyRCJSIbKEI=?= B"},
      {"\x83\x41", "=?ISO-2022-JP?B?GyRCJSIbKEI=?="},
      {"\xb1", "=?ISO-2022-JP?B?GyRCJSIbKEI=?="},  // half-width a, as full-width a
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(EncodeMimeHeaderJis(in), out) << ::testing::PrintToString(in);
}

// The words hold what SjisToJis writes: the IBM extensions at their other codes, geta marks for
// stray bytes; a blank or line break after a stray lead byte stays outside the word.
TEST(EncodeMimeHeaderJis, IbmExtensionsAndStrayBytes) {
  auto word = [](const std::string& pairs) {
    return "=?ISO-2022-JP?B?" + JcBase64Encode(kEnter + pairs + kEnd) + "?=";
  };
  const std::string geta = "\x22\x2e";
  const std::pair<std::string, std::string> cases[] = {
      {"\xfb\xfc\x8b\xb4 \xfa\xb1", word("|b66") + " " + word("yu")},
      {"A\x83 B", "A" + word(geta) + " B"},
      {"A\x83\r\nB", "A" + word(geta) + "\r\nB"},
      {"x\x80y\xa0\xfd", "x" + word(geta) + "y" + word(geta + geta)},
      {"\x83\xfd\xf0\x40", word(geta + geta + geta)},
      {"a\x83", "a" + word("")},  // a lead byte that ends the text is dropped
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(::testing::PrintToString(in));
    const std::string header = EncodeMimeHeaderJis(in);
    EXPECT_EQ(header, out);
    for (char c : header)
      ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

TEST(EncodeMimeHeaderJis, PythonDecodesTheSubject) {
  if (PythonPath().empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const std::string subjects[] = {
      "Kelvadon Report",
      "[Kelvadon] 警告: サーバ(host01)停止 - ﾊﾝｶｸｶﾞﾊﾟ",
      "監視レポート",
      "a漢b字c",
  };
  for (const auto& utf8 : subjects) {
    SCOPED_TRACE(utf8);
    std::string subject = EncodeMimeHeaderJis(rtl::Utf8ToCp932(utf8));
    auto mail =
        DecodeWithPython("Subject: " + subject +
                         "\r\nContent-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\nx\r\n");
    ASSERT_TRUE(mail.ok) << mail.error;
    // Half-width katakana come back in their full-width forms.
    std::string expected = rtl::Cp932ToUtf8(JisToSjis(SjisToJis(rtl::Utf8ToCp932(utf8))));
    EXPECT_EQ(mail.subjectModern, expected) << subject;
  }
}

}  // namespace
}  // namespace net::mail
