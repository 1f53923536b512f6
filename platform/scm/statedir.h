// scmd's state folder: it holds the service records (the programs scmd runs, as root when they
// say LocalSystem, and the passwords of their accounts) and the socket every caller connects
// to, so scmd serves only a folder that no one but scmd's own user can change. The folder and its
// folder "services" must be scmd's user's and writable by no group or others; every folder above
// them must be root's or scmd's user's and not writable by others, unless it is sticky (as /tmp
// is: others may then not rename or delete what is not theirs). A symbolic link on the way is
// refused: the folder is named by its real path.
//
// Functions on the file system, without state; used by scmd on its one thread at its start.
#pragma once

#include <sys/types.h>

#include <string>

namespace scm {

// Makes the state folder dir (an absolute path) and every folder missing above it, each with mode
// 0755 (less the umask), so a folder scmd makes passes CheckStateFolder. Returns "" when dir is
// there, else what failed, naming the folder.
std::string MakeStateFolder(const std::string& dir);

// "" when dir (an absolute path without symbolic links), its folder kServicesFolder (record.h; when
// there is one) and every folder above dir are as the head of this file says for a process of user
// self; else the first thing wrong, naming the folder, e.g. "/srv/scm is writable by others".
std::string CheckStateFolder(const std::string& dir, uid_t self);

}  // namespace scm
