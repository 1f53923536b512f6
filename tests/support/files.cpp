/*
 * Implements the helpers declared in files.h. TempDir creates its folder with mkdtemp and deletes
 * it on destruction. ReadFile is the basis of ReadLines, WaitForFile and StderrCapture::Take.
 * StderrCapture points descriptor 2 at its file until Take restores the saved descriptor.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir(const std::string& prefix, mode_t mode) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the XXXXXX of pattern in place, so path_ is assigned only after it succeeds.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
  if (chmod(path_.c_str(), mode) != 0) throw std::runtime_error("chmod failed for " + path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload ignores removal failures, so the destructor never throws.
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& rel, const std::string& content, mode_t mode) const {
  const fs::path file = File(rel);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  // Sets exactly the requested mode, replacing whatever the stream created the file with.
  fs::permissions(file, static_cast<fs::perms>(mode));
  return file.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::optional<std::string> WaitForFile(const std::string& path, int timeoutMs) {
  if (!WaitFor([&] { return fs::exists(path); }, timeoutMs)) return std::nullopt;
  return ReadFile(path);
}

StderrCapture::StderrCapture() : saved_(dup(2)) {
  // Flushes first so earlier buffered output goes to the real stderr, not the capture file.
  std::fflush(stderr);
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 2);
  close(fd);
}

std::string StderrCapture::Take() {
  if (saved_ >= 0) {
    // Flushes so buffered output reaches the file before descriptor 2 is restored.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    // With saved_ at -1, later calls, including the destructor's, only reread the file.
    saved_ = -1;
  }
  return ReadFile(file_);
}

}  // namespace testsupport
