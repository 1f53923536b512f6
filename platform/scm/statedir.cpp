// The state folder's making and its checks, by lstat of each folder from the root down.
#include "platform/scm/statedir.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/scm/accounts.h"
#include "platform/scm/record.h"
#include "rtl/fs.h"

namespace scm {

namespace {

// What is wrong with one folder, or "". above: a folder above the state folder, which root may
// own too and others may write when it is sticky.
std::string CheckFolder(const std::string& path, uid_t self, bool above) {
  struct stat st;
  const std::string name = above ? path + " (above the state folder)" : path;
  if (lstat(path.c_str(), &st) != 0) return name + ": " + rtl::fs::ErrorText(errno);
  if (S_ISLNK(st.st_mode)) return name + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return name + " is not a folder";
  if (above) {
    if (st.st_uid != 0 && st.st_uid != self)
      return name + " is owned by " + UserName(st.st_uid) +
             (self == 0 ? ", not by root"
                        : ", neither by root nor by scmd's user " + UserName(self));
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
      return name + " is writable by others and not sticky";
    return "";
  }
  if (st.st_uid != self)
    return name + " is owned by " + UserName(st.st_uid) + ", not by scmd's user " + UserName(self);
  if (st.st_mode & S_IWOTH) return name + " is writable by others";
  if (st.st_mode & S_IWGRP) return name + " is writable by its group";
  return "";
}

}  // namespace

std::string MakeStateFolder(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return "cannot make the state folder " + dir + ": " + part + ": " + rtl::fs::ErrorText(errno);
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "cannot make the state folder " + dir + ": it is not a folder";
  return "";
}

std::string CheckStateFolder(const std::string& dir, uid_t self) {
  // From the root down: the first folder that lets someone else in spoils everything below it.
  for (size_t slash = 0; slash != std::string::npos && slash < dir.size();
       slash = dir.find('/', slash + 1)) {
    const std::string above = slash == 0 ? "/" : dir.substr(0, slash);
    if (std::string why = CheckFolder(above, self, true); !why.empty()) return why;
  }
  if (std::string why = CheckFolder(dir, self, false); !why.empty()) return why;
  const std::string services = dir + "/" + kServicesFolder;
  struct stat st;
  if (lstat(services.c_str(), &st) != 0 && errno == ENOENT) return "";  // made by the first save
  return CheckFolder(services, self, false);
}

}  // namespace scm
