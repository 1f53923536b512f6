// Record files: a heading line, then one "key=value" line per value. Values are bytes with every
// control byte, DEL and "%" written as %XX, so a value never breaks its line. The descriptor is
// kept under "descriptor"; records written before descriptors were enforced kept opaque bytes
// under "security", which are read and dropped.
#include "platform/scm/record.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/scm/secret.h"

namespace scm {

namespace {

// DecodeRecord requires the first line to equal this text exactly.
constexpr char kHeading[] = "kelvadon-scm-service 1";
constexpr char kSuffix[] = ".service";
constexpr char kTempSuffix[] = ".tmp";
// ReadFile fails once a file grows past this size.
constexpr size_t kMaxRecordFile = 1024 * 1024;

const char kHex[] = "0123456789ABCDEF";

// Bytes at or above 0x80 pass unchanged, so CP932 and UTF-8 text stays readable. For example, a
// newline becomes "%0A" and "%" becomes "%25".
bool Escaped(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%';
}

// The escaped text's length.
size_t EscapedSize(std::string_view v) {
  // Each escaped byte adds two bytes. For example, "a%\n" gives 3 + 2 + 2 = 7.
  size_t n = v.size();
  for (unsigned char c : v)
    n += Escaped(c) ? 2 : 0;
  return n;
}

void AppendEscaped(std::string& out, std::string_view v) {
  for (unsigned char c : v) {
    if (Escaped(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string Escape(std::string_view v) {
  std::string out;
  out.reserve(EscapedSize(v));
  AppendEscaped(out, v);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view v, std::string& out) {
  out.clear();
  // Lowercase hex digits are accepted too, though Escape writes only uppercase.
  out.reserve(v.size());  // never grown on the way, so no copy of a password is freed unwiped
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    // Two characters must follow the "%". A value ending in "%4" or "%" fails the whole decode.
    if (i + 2 >= v.size()) return false;
    int hi = HexDigit(v[i + 1]), lo = HexDigit(v[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // For example, "%0A" gives 0 * 16 + 10 = 10.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The descriptor can hold any byte, so every byte is written as two uppercase digits rather than
// escaped.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

bool Unhex(std::string_view v, std::string& out) {
  if (v.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < v.size(); i += 2) {
    int hi = HexDigit(v[i]), lo = HexDigit(v[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool Number(std::string_view v, uint32_t& out) {
  // At most ten digits keep n within uint64_t. The largest ten-digit value is then rejected below,
  // so "4294967295" passes and "4294967296" fails; signs and empty values fail.
  if (v.empty() || v.size() > 10) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

void Line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(value).append("\n");
}

// Partial writes are continued and EINTR is retried. A write returning 0 counts as failure, so the
// loop cannot spin.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& out) {
  // With O_NOFOLLOW, a symbolic link at the path makes open fail instead of being followed.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  // The text holds a password: read into a buffer of its final size, with no copy left behind.
  struct stat st;
  // The buffer is reserved only when fstat reports a size within the limit; otherwise the string
  // grows as it reads.
  if (fstat(fd, &st) == 0 && st.st_size > 0 && size_t(st.st_size) <= kMaxRecordFile)
    out.reserve(size_t(st.st_size));
  char buf[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The bytes already read stay in out, so the caller's Wipe still covers them.
    if (out.size() > kMaxRecordFile) {
      ok = false;
      break;
    }
  }
  // The stack buffer held part of the file, password included.
  explicit_bzero(buf, sizeof buf);
  close(fd);
  return ok;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string EncodeRecord(const ServiceRecord& r) {
  const ServiceConfig& c = r.config;
  // Head and tail are built apart so that the password line can be placed between them in one
  // string reserved up front.
  std::string head = std::string(kHeading) + "\n";
  Line(head, "name", Escape(c.name));
  Line(head, "display", Escape(c.displayName));
  Line(head, "type", std::to_string(c.serviceType));
  Line(head, "start", std::to_string(c.startType));
  Line(head, "error", std::to_string(c.errorControl));
  Line(head, "path", Escape(c.binaryPathName));
  Line(head, "group", Escape(c.loadOrderGroup));
  Line(head, "tag", std::to_string(c.tagId));
  for (const auto& d : c.dependencies)
    Line(head, "dependency", Escape(d));
  Line(head, "account", Escape(c.serviceStartName));
  std::string tail;
  if (r.description) Line(tail, "description", Escape(*r.description));
  Line(tail, "reset", std::to_string(r.failure.resetPeriod));
  Line(tail, "reboot", Escape(r.failure.rebootMessage));
  Line(tail, "command", Escape(r.failure.command));
  for (const auto& a : r.failure.actions)
    Line(tail, "action", std::to_string(a.type) + "," + std::to_string(a.delayMs));
  // The descriptor line is always written, as an empty value when there is none.
  Line(tail, "descriptor", Hex(r.security));
  // The password goes straight into a text of its final size: no growth leaves a copy of it in
  // freed memory. The caller wipes the text once it is written.
  constexpr char kPasswordKey[] = "password=";
  std::string text;
  // sizeof kPasswordKey counts the terminating NUL. For example, "password=" has 9 characters but
  // sizeof gives 10, and the extra byte pays for the line's "\n".
  text.reserve(head.size() + sizeof kPasswordKey + EscapedSize(r.password) + tail.size());
  text.append(head);
  // An empty password writes no line, and DecodeRecord then leaves the password "".
  if (!r.password.empty()) {
    text.append(kPasswordKey);
    AppendEscaped(text, r.password);
    text.append("\n");
  }
  text.append(tail);
  return text;
}

bool DecodeRecord(std::string_view text, ServiceRecord& r) {
  r = ServiceRecord{};
  r.config.dependencies.clear();
  size_t pos = text.find('\n');
  if (pos == std::string_view::npos || text.substr(0, pos) != kHeading) return false;
  ++pos;
  bool haveName = false, havePath = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // Every line must end in "\n", so a text whose last line lacks one is rejected.
    if (end == std::string_view::npos) return false;  // a cut-off last line
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The split is at the first "=". Escape leaves "=" alone, so a value may contain it but a key
    // cannot.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view key = line.substr(0, eq), raw = line.substr(eq + 1);
    std::string v;
    ServiceConfig& c = r.config;
    // The limit is checked on the unescaped bytes, not on the longer escaped form.
    auto text_ = [&](std::string& field, size_t limit) {
      return Unescape(raw, field) && field.size() <= limit;
    };
    bool ok = true;
    // A repeated single-valued key overwrites the earlier value. Dependency and action lines
    // append instead.
    if (key == "name") {
      ok = text_(c.name, kMaxNameLength) && !c.name.empty();
      haveName = ok;
    } else if (key == "display") {
      ok = text_(c.displayName, kMaxNameLength);
    } else if (key == "type") {
      ok = Number(raw, c.serviceType);
    } else if (key == "start") {
      ok = Number(raw, c.startType);
    } else if (key == "error") {
      ok = Number(raw, c.errorControl);
    } else if (key == "path") {
      ok = text_(c.binaryPathName, kMaxPathLength) && !c.binaryPathName.empty();
      havePath = ok;
    } else if (key == "group") {
      ok = text_(c.loadOrderGroup, kMaxNameLength);
    } else if (key == "tag") {
      ok = Number(raw, c.tagId);
    } else if (key == "dependency") {
      // The count is checked before appending, so a record with a 65th dependency fails as a
      // whole.
      ok = text_(v, kMaxNameLength) && c.dependencies.size() < kMaxDependencies;
      if (ok) c.dependencies.push_back(v);
    } else if (key == "account") {
      ok = text_(c.serviceStartName, kMaxNameLength);
    } else if (key == "password") {
      ok = text_(r.password, kMaxPasswordLength);
    } else if (key == "description") {
      ok = text_(v, kMaxTextLength);
      if (ok) r.description = v;
    } else if (key == "reset") {
      ok = Number(raw, r.failure.resetPeriod);
    } else if (key == "reboot") {
      ok = text_(r.failure.rebootMessage, kMaxTextLength);
    } else if (key == "command") {
      ok = text_(r.failure.command, kMaxPathLength);
    } else if (key == "action") {
      // A value "type,delay" such as "1,60000" reads as a restart after 60000 ms. "1,2,3" fails
      // because "2,3" is not a number.
      size_t comma = raw.find(',');
      Action a;
      ok = comma != std::string_view::npos && Number(raw.substr(0, comma), a.type) &&
           Number(raw.substr(comma + 1), a.delayMs) && r.failure.actions.size() < kMaxActions;
      if (ok) r.failure.actions.push_back(a);
    } else if (key == "descriptor") {
      ok = Unhex(raw, r.security) && r.security.size() <= kMaxSecurityBytes;
    } else if (key == "security") {
      // Written before descriptors were enforced: opaque bytes, read for their form only and
      // dropped, so that the service is loaded with the default descriptor.
      ok = Unhex(raw, v) && v.size() <= kMaxSecurityBytes;
    }
    // Any failing line rejects the record, while unknown keys leave ok true and are skipped.
    if (!ok) return false;
  }
  // Name and path must both have appeared, and their last lines must have been non-empty.
  return haveName && havePath;
}

ServiceStore::ServiceStore(std::string stateDir)
    : dir_(std::move(stateDir) + "/" + kServicesFolder) {}

std::string ServiceStore::FileOf(std::string_view name) const {
  std::string file = dir_ + "/";
  // Working from the name key sends names that differ only in ASCII case to one file. For example,
  // "my svc" becomes "MY%20SVC.service". A "." is escaped as well, so no record file name can end
  // in ".tmp".
  for (unsigned char c : NameKey(name)) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 0xF];
    }
  }
  return file + kSuffix;
}

bool ServiceStore::Save(const ServiceRecord& record) const {
  // The records hold passwords: nobody but scmd's user reaches them, at no moment.
  if (mkdir(dir_.c_str(), 0700) != 0) {
    struct stat st;
    if (errno != EEXIST || lstat(dir_.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if ((st.st_mode & 07777) != 0700 && chmod(dir_.c_str(), 0700) != 0) return false;
  }
  const std::string file = FileOf(record.config.name);
  const std::string temp = file + kTempSuffix;
  // A leftover temporary file would make the O_EXCL open fail, so it is removed first. O_EXCL also
  // refuses to open through a link at that name.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string text = EncodeRecord(record);
  // fchmod sets exactly 0600 whatever the umask did to the creation mode. fsync before the rename
  // means the new name never points at contents that are not yet on disk.
  const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  // errno is saved before Wipe and close can change it.
  int saved = errno;
  Wipe(text);
  // A close error replaces the saved one only when writing had succeeded, so the first failure is
  // the one reported.
  if (close(fd) != 0 && written) saved = errno;
  if (!written || rename(temp.c_str(), file.c_str()) != 0) {
    // When the write succeeded, the error reported is the rename's.
    if (written) saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dfd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // A failure to open or sync the folder is ignored; the record is already in place.
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool ServiceStore::Remove(std::string_view name) const {
  // A missing file counts as removed.
  return unlink(FileOf(name).c_str()) == 0 || errno == ENOENT;
}

std::vector<ServiceRecord> ServiceStore::LoadAll(std::vector<std::string>* bad) const {
  std::vector<std::string> names;
  // An unreadable or not-yet-made folder gives no names and so an empty result.
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d))
      names.emplace_back(e->d_name);
    closedir(d);
  }
  // "." and ".." are among the names and fall out at the suffix checks below.
  std::sort(names.begin(), names.end());
  std::vector<ServiceRecord> out;
  out.reserve(names.size());  // never moved on growth, which would leave short passwords behind
  for (const auto& n : names) {
    const std::string path = dir_ + "/" + n;
    if (EndsWith(n, kTempSuffix)) {
      unlink(path.c_str());  // a save that never finished
      continue;
    }
    if (!EndsWith(n, kSuffix)) continue;
    std::string text;
    ServiceRecord r;
    // A file whose name is not the one its record's name gives, such as a renamed copy, is
    // reported as bad.
    if (ReadFile(path, text) && DecodeRecord(text, r) && FileOf(r.config.name) == path) {
      out.push_back(std::move(r));
    } else if (bad) {
      bad->push_back(path);
    }
    // Both the text and the record's password are wiped on every path, whether the record loaded
    // or not.
    Wipe(text);
    Wipe(r.password);
  }
  return out;
}

}  // namespace scm
