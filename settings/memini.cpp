/*
 * Keeps an ini file as an ordered list of sections, each an ordered list of key and non-key lines.
 * Load reads the whole file and hands it to SetText, which parses it; Text builds the file image
 * back and UpdateFile saves it. Every lookup goes through FindSection and FindKey, which compare
 * names with Same and so follow the case setting at the moment of the call.
 */
#include "settings/memini.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "rtl/cp932.h"
#include "rtl/exception.h"
#include "rtl/files.h"
#include "rtl/fs.h"

namespace {

// Each CR and LF becomes one blank and the length stays, so "a\r\nb" gives "a  b".
std::string NoLineBreaks(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

// The settings file's failures: "Cannot open file" or "Cannot create file", the name, and the
// system's text for err.
[[noreturn]] void RaiseFileError(const char* what, const std::string& fileName, int err) {
  throw rtl::EInOutError(std::string(what) + " \"" + fileName + "\". " + rtl::fs::ErrorText(err),
                         err);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string fileName) {
  Rename(std::move(fileName), true);
}

void TMemIniFile::Rename(std::string fileName, bool reload) {
  fileName_ = std::move(fileName);
  if (reload) Load();
}

// The sections are cleared before the read, so a raised error leaves the ini empty.
void TMemIniFile::Load() {
  sections_.clear();
  std::string text;
  // A file that does not exist (or a path through something that is no folder) reads as empty.
  const int err = rtl::ReadWholeFile(fileName_, text);
  if (err != 0 && err != ENOENT && err != ENOTDIR)
    RaiseFileError("Cannot open file", fileName_, err);
  SetText(text);
}

void TMemIniFile::SetText(std::string_view text) {
  sections_.clear();
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = rtl::Trim(text.substr(pos, end - pos));
    pos = end;
    // Steps over the break: CR LF counts as one, a lone CR or LF as one, so "a\r\n\nb" gives the
    // lines "a", "", "b".
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;

    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = rtl::Trim(std::string_view(line).substr(1, line.size() - 2));
      // Matching uses the case setting of the load, so under folding "[A]" and "[a]" merge into
      // one section.
      current = FindSection(name);
      if (!current) {
        sections_.push_back(Section{std::move(name), {}});
        // current is set again at each header, so a later push_back that moves sections_ never
        // leaves it in use.
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;
    // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      current->lines.push_back(Line{false, std::move(line), {}});
    else
      current->lines.push_back(Line{true, rtl::Trim(std::string_view(line).substr(0, eq)),
                                    rtl::Trim(std::string_view(line).substr(eq + 1))});
  }
}

// The empty line after each section is dropped again by SetText, so loading this image gives back
// the same sections and lines.
std::string TMemIniFile::Text() const {
  std::string r;
  for (const Section& s : sections_) {
    r += "[" + s.name + "]\r\n";
    for (const Line& l : s.lines) {
      r += l.name;
      if (l.isKey) r += "=" + l.value;
      r += "\r\n";
    }
    r += "\r\n";
  }
  return r;
}

void TMemIniFile::UpdateFile() const {
  int err = rtl::SaveFile(fileName_, Text(), kFileMode);
  if (err != 0) RaiseFileError("Cannot create file", fileName_, err);
}

// caseSensitive_ is read at each call, not fixed when a section is made.
bool TMemIniFile::Same(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? a == b : rtl::SameText(a, b);
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (Same(s.name, name)) return &s;
  return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  // The object is non-const here, so casting the const search's result back is what lets callers
  // change it.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

// The first key of that name answers; later lines with the same name are never reached.
const TMemIniFile::Line* TMemIniFile::FindKey(std::string_view section,
                                              std::string_view ident) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& l : s->lines)
    if (l.isKey && Same(l.name, ident)) return &l;
  return nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view def) const {
  const Line* l = FindKey(section, ident);
  return l ? l->value : std::string(def);
}

long TMemIniFile::ReadInteger(std::string_view section, std::string_view ident, long def) const {
  const Line* l = FindKey(section, ident);
  if (!l) return def;
  // Trimmed again because WriteString stores values untrimmed.
  std::string t = rtl::Trim(l->value);
  size_t i = 0;
  bool negative = false;
  // A lone sign or an empty value leaves i at the end and gives def.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return def;
  long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return def;
    int d = t[i] - '0';
    // The check comes before the multiply, so v*10+d never overflows; a magnitude beyond LONG_MAX
    // gives def.
    if (v > (std::numeric_limits<long>::max() - d) / 10) return def;  // out of range
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
  // Names lose their line breaks before the search, so it matches what would be stored.
  std::string sectionName = NoLineBreaks(section);
  std::string name = NoLineBreaks(ident);
  Section* s = FindSection(sectionName);
  if (!s) {
    sections_.push_back(Section{std::move(sectionName), {}});
    s = &sections_.back();
  }
  for (Line& l : s->lines)
    if (l.isKey && Same(l.name, name)) {
      // The name is replaced too, so the key takes the spelling of ident.
      l = Line{true, std::move(name), NoLineBreaks(value)};
      return;
    }
  s->lines.push_back(Line{true, std::move(name), NoLineBreaks(value)});
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return FindKey(section, ident) != nullptr;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Section* s = FindSection(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (it->isKey && Same(it->name, ident)) {
      // Only the first match goes; a later duplicate then answers reads.
      s->lines.erase(it);
      return;
    }
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* s = FindSection(section))
    for (const Line& l : s->lines)
      if (l.isKey) names.push_back(l.name);
  return names;
}
