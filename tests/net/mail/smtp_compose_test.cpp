// Messages the SMTP client composes, sent to a scripted server and read back by Python's email
// package: the collector's Japanese mail, Date and Message-ID, attachments of every size and name,
// and the text part's transfer encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "net/mail/jcode.h"
#include "tests/net/mail/smtp_fake.h"
#include "tests/net/mail/smtp_support.h"
#include "tests/support/files.h"
#include "tests/support/mail_reader.h"

namespace {

using net::mail::ConvertJCode;
using net::mail::EncodeMimeHeaderJis;
using net::mail::jcJis;
using smtptest::FakeSmtpServer;
using smtptest::ProbeClient;
using smtptest::ScopedClock;
using smtptest::ScopedZone;
using smtptest::Sjis;
using testsupport::InspectWithPython;

// A client set up as the collector's SmtpWatch, aimed at a scripted server.
struct Composer {
  // Each Composer owns its own scripted server, and the client is aimed at that server's port. A
  // test that builds a Composer per row therefore gets a fresh server and empty Data every time.
  FakeSmtpServer fake;
  ProbeClient client;

  // These settings give the collector's setup: ISO-2022-JP with Allow8bitChars off, a 10 timeout
  // and one recipient in RcptName that matches HdrTo. Rows that need other settings change fields
  // after construction and before Send.
  Composer() {
    client.Host = "127.0.0.1";
    client.Port = fake.Port();
    client.CharSet = "ISO-2022-JP";
    client.Allow8bitChars = false;
    client.Timeout = 10;
    client.FromName = "kelvadon@example.jp";
    client.HdrFrom = "kelvadon@example.jp";
    client.HdrTo = "admin@example.jp";
    client.RcptName.Add("admin@example.jp");
  }
  // Sends the message and returns it as the server got it, dot-stuffing undone.
  std::string Send() {
    // The session is opened only on the first call. A second Send on the same Composer reuses the
    // connection and mails again, which the Message-ID test relies on.
    if (!client.IsConnected) {
      EXPECT_TRUE(client.SyncOpen()) << client.ErrorMessage();
    }
    EXPECT_TRUE(client.SyncMail()) << client.ErrorMessage();
    // The fake's Data goes through Unstuffed before it is returned, so dot-stuffing is undone for
    // the tests and the Python reader.
    return smtptest::Unstuffed(fake.Data);
  }
};

// Returns the longest line length, not counting the CRLF, and splits only on CRLF. Trailing bytes
// with no CRLF still count as a line, and empty input gives 0. For "ab\r\ncde" the lines are 2 and
// 3 bytes long, so the result is 3.
size_t LongestLine(const std::string& data) {
  size_t longest = 0, start = 0;
  while (start < data.size()) {
    size_t end = data.find("\r\n", start);
    if (end == std::string::npos) end = data.size();
    longest = std::max(longest, end - start);
    // This skips the two CRLF bytes. When end was data.size(), start lands past the end and the
    // loop stops.
    start = end + 2;
  }
  return longest;
}

TEST(SmtpCompose, CollectorMailReadsBackInJapanese) {
  Composer c;
  // The display name is Shift_JIS converted to JIS. The reader must decode it back to the UTF-8
  // text in the source.
  c.client.HdrTo = "\"" + ConvertJCode(Sjis("管理者"), jcJis) + "\" <admin@example.jp>";
  c.client.HdrSubject = EncodeMimeHeaderJis(Sjis("Kelvadon 警告ＵＳＢ検出"));
  // The blank line stays in the body. Each expected line is the UTF-8 source plus CRLF, because
  // the reader returns the decoded text and not the JIS bytes.
  const std::vector<std::string> body = {"ＵＳＢメモリの使用を検出しました。",
                                         "ホスト名: PC-01 (192.168.1.5)", "",
                                         "以上、ご確認ください。"};
  std::string expected;
  for (const auto& line : body) {
    c.client.MailMessage.Add(ConvertJCode(Sjis(line), jcJis));
    expected += line + "\r\n";
  }
  const std::string data = c.Send();
  // With 8-bit bytes off, the part is quoted-printable, so each JIS escape shows up as =1B
  // followed by $B. Quoted-printable also keeps every line within 76 columns.
  EXPECT_NE(data.find("=1B$B"), std::string::npos);  // the escape byte, quoted-printable
  EXPECT_LE(LongestLine(data), 76u);

  const auto mail = InspectWithPython(data);
  ASSERT_TRUE(mail.ok) << mail.error;
  // This pins the order and exact names of every header. Content-Transfer-Encoding appears here
  // because the body needs quoted-printable.
  EXPECT_EQ(mail["headers"],
            "From,To,Subject,Sender,Mime-Version,Content-Type,Content-Transfer-Encoding,Date,"
            "Message-ID,X-Mailer");
  // An empty defects entry means the reader found nothing malformed in the message.
  EXPECT_EQ(mail["defects"], "");
  EXPECT_EQ(mail["Subject"], "Kelvadon 警告ＵＳＢ検出");
  EXPECT_EQ(mail["To.0.name"], "管理者");
  EXPECT_EQ(mail["To.0.addr"], "admin@example.jp");
  EXPECT_EQ(mail["From.0.addr"], "kelvadon@example.jp");
  EXPECT_EQ(mail["Sender"], "kelvadon@example.jp");
  EXPECT_EQ(mail["X-Mailer"], "Kelvadon SMTP Component V2.55");
  EXPECT_EQ(mail["type"], "text/plain");
  EXPECT_EQ(mail["part.0.cte"], "quoted-printable");
  EXPECT_EQ(mail["part.0.text"], expected);
}

TEST(SmtpCompose, DateAndMessageIdReadBack) {
  // Offsets are in minutes: 540 is +9 hours and -300 is -5 hours.
  struct {
    const char* zone;
    std::string offset;
  } rows[] = {{"Asia/Tokyo", "540"}, {"America/New_York", "-300"}, {"UTC", "0"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zone);
    ScopedZone zone(row.zone);
    // The clock is frozen at the same instant in every zone. Date.utc and the Message-ID digits
    // therefore never change, and only the offset varies by row.
    ScopedClock clock(1705287845);  // 2024-01-15 03:04:05 UTC
    Composer c;
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
      const auto mail = InspectWithPython(c.Send());
      ASSERT_TRUE(mail.ok) << mail.error;
      EXPECT_EQ(mail["Date.offset"], row.offset);
      EXPECT_EQ(mail["Date.utc"], "2024-01-15T03:04:05");
      const std::string id = mail["Message-ID"];
      // The Message-ID starts with the frozen UTC time as 17 digits. Then come a dot, 16 uppercase
      // hex digits, '@' and a host.
      EXPECT_TRUE(std::regex_match(id, std::regex(R"(<20240115030405000\.[0-9A-F]{16}@.+>)")))
          << id;
      // MessageIdText is the id without its angle brackets.
      EXPECT_EQ(id, "<" + c.client.MessageIdText() + ">");
      ids.push_back(id);
    }
    // Both sends happen at the same frozen instant. The two ids can only differ through their hex
    // part, not through the time.
    EXPECT_NE(ids[0], ids[1]);
  }
}

// count bytes that take every value, in an order that shows shifted or lost bytes.
std::string Binary(size_t count) {
  // Byte i is (7i + i/256) mod 256. Because 7 is odd, every run of 256 bytes covers all 256
  // values, and the i/256 term shifts each run by one. For example, i=1 gives 7, while i=256 gives
  // 1 instead of 0. A byte lost or moved anywhere therefore breaks the comparison.
  std::string s;
  for (size_t i = 0; i < count; ++i)
    s += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST(SmtpCompose, AttachmentsDecodeToTheirBytes) {
  testsupport::TempDir dir("smtpfiles");
  Composer c;
  c.client.MailMessage.Add("See the files.");
  // 0 is an empty attachment, and 162 is a multiple of 3, so its base64 has no padding. 163 leaves
  // one byte over, giving "==", and 2213 leaves two bytes over, giving "=".
  const size_t sizes[] = {0, 54 * 3, 54 * 3 + 1, 54 * 40 + 53};
  for (size_t size : sizes)
    c.client.EmailFiles.Add(dir.Write("file" + std::to_string(size) + ".bin", Binary(size)));
  const std::string data = c.Send();
  const std::string boundary = c.client.Boundary;
  EXPECT_EQ(boundary.rfind("= Multipart Boundary ", 0), 0u);
  // The closing delimiter "--" + boundary + "--\r\n" is boundary.size() + 6 bytes long. This check
  // requires the data to end with exactly that delimiter.
  EXPECT_EQ(data.substr(data.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
  EXPECT_LE(LongestLine(data), 76u);

  const auto mail = InspectWithPython(data);
  ASSERT_TRUE(mail.ok) << mail.error;
  EXPECT_EQ(mail["defects"], "");
  EXPECT_EQ(mail["type"], "multipart/mixed");
  // Five parts are the text part plus all four attachments, the empty one included.
  ASSERT_EQ(mail["parts"], "5");
  EXPECT_EQ(mail["part.0.text"], "See the files.\r\n");
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string part = "part." + std::to_string(i + 1);
    SCOPED_TRACE(part);
    EXPECT_EQ(mail[part + ".filename"], "file" + std::to_string(sizes[i]) + ".bin");
    EXPECT_EQ(mail[part + ".type"], "application/octet-stream");
    EXPECT_EQ(mail[part + ".cte"], "base64");
    EXPECT_EQ(mail[part + ".bytes"], Binary(sizes[i]));
  }
}

TEST(SmtpCompose, AttachmentNamesAndSkippedFiles) {
  struct Row {
    const char* what;
    std::vector<std::string> files;  // UTF-8 names
    std::string charSet;
    int skip;  // index refused by OnBeforeFileOpen, -1 for none
    std::vector<std::pair<std::string, std::string>> parts;  // (name, type) read back
  } rows[] = {
      {"a double quote and a backslash",
       {"say \"hi\" \\ bye.log"},
       "ISO-2022-JP",
       -1,
       {{"say \"hi\" \\ bye.log", "application/octet-stream"}}},
      {"a Japanese name", {"報告書.txt"}, "Shift_JIS", -1, {{"報告書.txt", "text/plain"}}},
      {"the last file skipped",
       {"kept.log", "skipped.log"},
       "ISO-2022-JP",
       1,
       {{"kept.log", "application/octet-stream"}}},
      {"the only file skipped", {"skipped.log"}, "ISO-2022-JP", 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::TempDir dir("smtpfiles");
    Composer c;
    c.client.CharSet = row.charSet;
    c.client.MailMessage.Add("Files.");
    for (const auto& name : row.files)
      c.client.EmailFiles.Add(dir.Write(Sjis(name), "content of " + name));
    // The hook receives each attachment's index. Setting bofaSkip for row.skip drops that file,
    // and -1 matches no index, so nothing is skipped.
    c.client.OnBeforeFileOpen = [&](rtl::TObject*, int32_t index, const std::string&,
                                    TSmtpBeforeOpenFileAction& action) {
      if (index == row.skip) action = bofaSkip;
    };
    const std::string data = c.Send();
    // The closing boundary must still end the data, even when the only attachment was skipped.
    EXPECT_EQ(data.substr(data.size() - c.client.Boundary.size() - 6),
              "--" + c.client.Boundary + "--\r\n");
    const auto mail = InspectWithPython(data);
    ASSERT_TRUE(mail.ok) << mail.error;
    EXPECT_EQ(mail["defects"], "");
    // The expected part count is the kept attachments plus the text part.
    ASSERT_EQ(mail["parts"], std::to_string(row.parts.size() + 1));
    for (size_t i = 0; i < row.parts.size(); ++i) {
      const std::string part = "part." + std::to_string(i + 1);
      EXPECT_EQ(mail[part + ".filename"], row.parts[i].first);
      EXPECT_EQ(mail[part + ".type"], row.parts[i].second);
      EXPECT_EQ(mail[part + ".bytes"], "content of " + row.parts[i].first);
    }
  }
}

TEST(SmtpCompose, TextPartEncodings) {
  const std::string jis = ConvertJCode(Sjis("日本語の行です"), jcJis);
  // A row with an empty cte expects the reader to report no Content-Transfer-Encoding. The
  // 998-byte line stays 7bit, while the 1200-byte one is over 998 and forces quoted-printable,
  // with its line ends encoded as =0D=0A. Surrounding blanks on "  next  " are dropped.
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    bool allow8bit;
    std::string cte;     // the part's Content-Transfer-Encoding as Python reads it
    std::string onWire;  // a line the data must hold
    std::string text;    // the decoded text (UTF-8)
  } rows[] = {
      {"a line of 998 bytes stays 7bit",
       {std::string(998, 'a')},
       true,
       "",
       std::string(998, 'a'),
       std::string(998, 'a') + "\r\n"},
      {"a line of 1200 bytes goes quoted-printable",
       {"short", std::string(1200, 'b')},
       true,
       "quoted-printable",
       "short=0D=0Abbbb",
       "short\r\n" + std::string(1200, 'b') + "\r\n"},
      {"a JIS line keeps its escape in 7bit",
       {jis, "  next  "},
       true,
       "",
       "\r\n" + jis + "\r\n",
       "日本語の行です\r\nnext\r\n"},
      {"JIS without 8-bit bytes goes quoted-printable",
       {jis},
       false,
       "quoted-printable",
       "=1B$BF|K",
       "日本語の行です\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Composer c;
    // With 8-bit allowed, the JIS line still goes out raw in 7bit. Only the row with 8-bit off
    // turns it into quoted-printable.
    c.client.Allow8bitChars = row.allow8bit;
    for (const auto& l : row.lines)
      c.client.MailMessage.Add(l);
    const std::string data = c.Send();
    EXPECT_NE(data.find(row.onWire), std::string::npos);
    // The 998 limit holds for every row, including the rows that stay 7bit.
    EXPECT_LE(LongestLine(data), 998u);
    const auto mail = InspectWithPython(data);
    ASSERT_TRUE(mail.ok) << mail.error;
    EXPECT_EQ(mail["part.0.cte"], row.cte);
    EXPECT_EQ(mail["part.0.text"], row.text);
    EXPECT_EQ(mail["defects"], "");
  }
}

TEST(SmtpCompose, HeaderHooksAndPriority) {
  Composer c;
  c.client.HdrPriority = smtpPriorityLow;
  c.client.ConfirmReceipt = true;
  // Lines added by OnProcessHeader are placed after X-Mailer, as the expected order shows.
  c.client.OnProcessHeader = [](rtl::TObject*, rtl::TStringList& lines) {
    lines.Add("X-Collector: PC-01");
  };
  // OnHeaderLine rewrites a header line in place. snprintf keeps the new text within the buffer's
  // size.
  c.client.OnHeaderLine = [](rtl::TObject*, char* line, int32_t size) {
    if (std::string(line) == "Mime-Version: 1.0") std::snprintf(line, size, "MIME-Version: 1.0");
  };
  const auto mail = InspectWithPython(c.Send());
  ASSERT_TRUE(mail.ok) << mail.error;
  // Low priority gives X-Priority 4 and Priority non-urgent. ConfirmReceipt adds
  // Disposition-Notification-To with the From address. With no body lines, this header list holds
  // no Content-Transfer-Encoding.
  EXPECT_EQ(mail["headers"],
            "From,To,Subject,Sender,MIME-Version,Content-Type,Date,X-Priority,Priority,X-MSMail-"
            "Priority,Message-ID,Disposition-Notification-To,"
            "X-Mailer,X-Collector");
  EXPECT_EQ(mail["X-Priority"], "4");
  EXPECT_EQ(mail["Priority"], "non-urgent");
  EXPECT_EQ(mail["Disposition-Notification-To"], "kelvadon@example.jp");
  EXPECT_EQ(mail["X-Collector"], "PC-01");
}

}  // namespace
