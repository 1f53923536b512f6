/*
 * Builds the header lines of an outgoing message from a TSmtpHeaderFields, and makes the Date text
 * and the Message-ID. BuildSmtpHeaderLines appends the lines in a fixed order. Each address list
 * goes through AddAddressHeader and the subject through AddSubject; both choose a raw,
 * encoded-word or folded form from Allow8bitChars and FoldHeaders. SmtpDateText and SmtpMessageId
 * both get the zone bias from LocalZoneBias. The date turns it into a suffix through
 * SmtpZoneSuffix, while the Message-ID adds it to the local time to print UTC. Nothing is kept
 * between calls; only the caller's random generator changes.
 */
#include "net/mail/smtpheader.h"

#include <cstdio>

#include "net/mail/smtpaddress.h"
#include "net/mail/smtplimits.h"
#include "rtl/cp932.h"
#include "rtl/datetime.h"

using net::mail::CharSetOf;
using net::mail::FoldHdrLine;
using net::mail::HdrEncodeInLine;
using net::mail::NeedsEncoding;
using net::mail::NextPiece;
using net::mail::TCharSet;

namespace {

// Width handed to HdrEncodeInLine for the subject's encoded words; a display name instead gets the
// line width minus the length of its header name.
constexpr int kSubjectWordWidth = 66;
constexpr int64_t kMicrosPerSecond = 1000000;

// Base64 as the default body encoding gives "B" encoded words; every other default encoding gives
// "Q".
char EncodedWordType(const TSmtpHeaderFields& f) {
  return f.DefaultEncoding == smtpEncBase64 ? 'B' : 'Q';
}

// Seconds since the epoch of a broken-down time read as UTC.
int64_t EpochSecondsOfUtc(const rtl::TSystemTime& t) {
  // EncodeDate counts days from the date-time zero, where 1970-01-01 is day 25569, so the
  // difference is days since the epoch: 1970-01-02 10:00:05 gives 1 * 86400 + 36000 + 5 = 122405.
  constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time
  const auto days = static_cast<int64_t>(rtl::EncodeDate(t.Year, t.Month, t.Day)) - kUnixEpochDays;
  return days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

// X-Priority carries the enum's own number, followed by two textual priority headers; highest and
// high share the urgent pair, normal has its own, and every other value except none falls to the
// non-urgent pair.
void AddPriorityLines(TSmtpPriority priority, rtl::TStringList& Lines) {
  if (priority == smtpPriorityNone) return;
  Lines.Add("X-Priority: " + std::to_string(static_cast<int>(priority)));
  switch (priority) {
    case smtpPriorityHighest:
    case smtpPriorityHigh:
      Lines.Add("Priority: urgent");
      Lines.Add("X-MSMail-Priority: High");
      break;
    case smtpPriorityNormal:
      Lines.Add("Priority: Normal");
      Lines.Add("X-MSMail-Priority: Normal");
      break;
    default:
      Lines.Add("Priority: non-urgent");
      Lines.Add("X-MSMail-Priority: Low");
      break;
  }
}

// The raw form is trimmed, while FoldHdrLine gets the subject untrimmed; the last branch covers
// 8-bit text with folding as well as any subject that needs no encoding.
void AddSubject(const TSmtpHeaderFields& f, rtl::TStringList& Lines) {
  const std::string subject = BlankLineBreaks(f.HdrSubject);
  if (f.Allow8bitChars && !f.FoldHeaders) {
    Lines.Add("Subject: " + rtl::Trim(subject));
  } else if (!f.Allow8bitChars && NeedsEncoding(subject)) {
    Lines.Add("Subject: " + HdrEncodeInLine(subject, SmtpHeaderSpecials(), EncodedWordType(f),
                                            f.FoldHeaders, kSubjectWordWidth, f.CharSet));
  } else {
    FoldHdrLine(Lines, "Subject: " + subject);
  }
}

}  // namespace

// A function-local static, built once on the first call; the language makes that first
// initialization thread-safe.
const TCharSet& SmtpHeaderSpecials() {
  static const TCharSet specials = CharSetOf("\"(),.:;<>@[\\]");
  return specials;
}

void AddAddressHeader(const TSmtpHeaderFields& f, std::string_view Name, std::string_view Value,
                      rtl::TStringList& Lines) {
  // CR and LF become blanks first, so neither the raw nor the folded line can carry a line break
  // from the value.
  const std::string value = BlankLineBreaks(Value);
  if (f.Allow8bitChars && !f.FoldHeaders) {
    Lines.Add(std::string(Name) + " " + rtl::Trim(value));
    return;
  }
  static const TCharSet kBreaks = CharSetOf(",;");
  static const TCharSet kQuotes = CharSetOf("\"'");
  std::string list;
  // NextPiece counts positions from 1, so the loop runs while pos is at most the length and relies
  // on NextPiece to move pos past each item.
  int pos = 1;
  while (pos <= static_cast<int>(value.size())) {
    std::string item = NextPiece(value, "\r\n", kBreaks, pos, kQuotes, 1);
    size_t start = item.find_first_not_of(" \t");
    // Leading blanks and tabs go; an item of blanks only becomes empty and is skipped, so "a@b,
    // ,c@d" yields two addresses.
    item.erase(0, start == std::string::npos ? item.size() : start);
    while (!item.empty() && (item.back() == ',' || item.back() == ';'))
      item.pop_back();
    if (item.empty()) continue;
    std::string name, address;
    ParseAddress(item, name, address);
    // A bare address is written as it is, with no angle brackets.
    if (name.empty()) {
      list += address + ",";
      continue;
    }
    // The encoded name may use the line width less the header name, so the words fit after "To:"
    // or "Disposition-Notification-To:" on the first line.
    if (!f.Allow8bitChars && NeedsEncoding(name))
      name = HdrEncodeInLine(name, SmtpHeaderSpecials(), EncodedWordType(f), f.FoldHeaders,
                             kSmtpLineWidth - static_cast<int>(Name.size()), f.CharSet);
    else
      name = QuotedHeaderText(name);
    list += name + " <" + address + ">,";
  }
  // Drops the separator after the last item; an empty list leaves only the name, which the outer
  // Trim cleans of its trailing blank.
  while (!list.empty() && list.back() == ',')
    list.pop_back();
  const std::string line = rtl::Trim(std::string(Name) + " " + rtl::Trim(list));
  // Without FoldHeaders a long line is added whole; with it, only lines over the width are folded.
  if (f.FoldHeaders && static_cast<int>(line.size()) > kSmtpLineWidth)
    FoldHdrLine(Lines, line);
  else
    Lines.Add(line);
}

void BuildSmtpHeaderLines(const TSmtpHeaderFields& f, std::string_view dateText,
                          std::string_view messageId, rtl::TStringList& Lines) {
  // Pointers into f avoid copying the values; the array order is the output order of these five
  // headers.
  const std::pair<const char*, const std::string*> addressHeaders[] = {
      {"Reply-To:", &f.HdrReplyTo},
      {"Return-Path:", &f.HdrReturnPath},
      {"From:", &f.HdrFrom},
      {"To:", &f.HdrTo},
      {"Cc:", &f.HdrCc},
  };
  // A header whose value is blank after line breaks become blanks gives no line at all.
  for (const auto& [name, value] : addressHeaders)
    if (!rtl::Trim(BlankLineBreaks(*value)).empty()) AddAddressHeader(f, name, *value, Lines);
  AddSubject(f, Lines);
  // An empty HdrSender falls back to HdrFrom; a Sender made of blanks only does not fall back and
  // gives no line.
  const std::string& sender = f.HdrSender.empty() ? f.HdrFrom : f.HdrSender;
  if (!rtl::Trim(BlankLineBreaks(sender)).empty()) AddAddressHeader(f, "Sender:", sender, Lines);
  Lines.Add("Mime-Version: 1.0");
  Lines.Add("Content-Type: " + f.MimeType + "; charset=\"" + BlankLineBreaks(f.CharSet) + "\"");
  Lines.Add("Date: " + std::string(dateText));
  AddPriorityLines(f.HdrPriority, Lines);
  Lines.Add("Message-ID: <" + std::string(messageId) + ">");
  // The receipt request goes to the From address and needs one that is not blank.
  if (f.ConfirmReceipt && !rtl::Trim(BlankLineBreaks(f.HdrFrom)).empty())
    AddAddressHeader(f, "Disposition-Notification-To:", f.HdrFrom, Lines);
  Lines.Add("X-Mailer: Kelvadon SMTP Component V" + std::to_string(kSmtpVersionMajor) + "." +
            std::to_string(kSmtpVersionMinor));
}

bool LocalZoneBias(int64_t epochMicros, int& biasMinutes) {
  try {
    // Floor division: -1 microsecond gives -1 second rather than 0, so a negative instant still
    // lands on the second that contains it.
    const int64_t seconds = epochMicros >= 0
                                ? epochMicros / kMicrosPerSecond
                                : -((-epochMicros + kMicrosPerSecond - 1) / kMicrosPerSecond);
    const rtl::TSystemTime local = rtl::LocalTimeOf(seconds * kMicrosPerSecond);
    // The local clock reading taken as UTC is ahead of the instant by the zone's offset.
    biasMinutes = static_cast<int>((seconds - EpochSecondsOfUtc(local)) / 60);
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

std::string SmtpZoneSuffix(bool known, int biasMinutes) {
  if (!known) return "-0000";
  const int magnitude = biasMinutes < 0 ? -biasMinutes : biasMinutes;
  char text[16];
  // Hours are kept to two digits by "% 100". Example: bias 300 gives "-0500"; bias -540 has
  // magnitude 540 and gives "-0900", which becomes "+0900" below.
  std::snprintf(text, sizeof text, "-%.2d%.2d", magnitude / 60 % 100, magnitude % 60);
  if (biasMinutes <= 0) text[0] = '+';  // "-0000" would say the zone is unknown
  return text;
}

std::string SmtpDateText(int64_t epochMicros) {
  int bias = 0;
  // When the bias is unknown it stays 0, but known is false, so the suffix is "-0000" rather than
  // "+0000".
  const bool known = LocalZoneBias(epochMicros, bias);
  const rtl::TDateTime local = rtl::EpochMicrosToDateTime(epochMicros);
  return rtl::FormatDateTime("ddd, d mmm yyyy hh\":\"nn\":\"ss", local) + " " +
         SmtpZoneSuffix(known, bias);
}

std::string SmtpMessageId(int64_t epochMicros, std::mt19937& random, std::string_view hostName) {
  int bias = 0;
  // When the zone cannot be had, the local time is printed as if it were UTC.
  if (!LocalZoneBias(epochMicros, bias)) bias = 0;
  // The bias is UTC minus local in minutes and a date-time counts in days, so dividing by 1440
  // converts it. Example: bias -540 is -0.375 day, taking 09:00 local back to 00:00 UTC.
  const rtl::TDateTime utc = rtl::EpochMicrosToDateTime(epochMicros) + bias / 1440.0;
  std::string id = rtl::FormatDateTime("yyyymmddhhnnsszzz", utc) + ".";
  // Both ends are inclusive, so each number is 0..0x7FFE; "%.4X" pads it to four digits, giving
  // sixteen hex digits after the dot.
  std::uniform_int_distribution<int> below(0, 0x7FFE);
  for (int i = 0; i < 4; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%.4X", below(random));
    id += hex;
  }
  return id + "@" + std::string(hostName);
}
