// Writes the terminal text of its second argument (CP932 bytes), converted while every descriptor
// the process may have is taken, to standard output. With "prepared" as its first argument the
// converter is made first, as a program does at its start; with "later" the text is converted
// once more after the descriptors are back, and written after a "|". Ends with 0, or 2 when the
// descriptors could not all be taken.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/terminal.h"

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string how = argv[1];
  if (how == "prepared") rtl::PrepareTerminalText();
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit low{64, limit.rlim_max};
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
    taken.push_back(fd);
  if (errno != EMFILE) return 2;
  std::string text = rtl::TerminalText(argv[2]);
  // Descriptors back (the end of the program may need some, a sanitizer's for one).
  for (int fd : taken)
    close(fd);
  setrlimit(RLIMIT_NOFILE, &limit);
  // A converter that could not be made stays unmade once descriptors are back.
  if (how == "later") text += "|" + rtl::TerminalText(argv[2]);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
