// Text for the terminal or log a program writes to: CP932 text in the character set of the
// program's locale, with a converter that is made once and kept, so that what a program writes
// on its way out of a descriptor shortage is still readable. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// CP932 text in the character set of the terminal the program writes to (from LC_ALL, LC_CTYPE
// or LANG, read at the first call without changing the process's own locale; UTF-8 under the C
// and POSIX locales, whose ASCII no terminal is limited to today). What that set lacks, and bytes
// that are no CP932, become one "?" per character. The converter is made at the first call (or
// by PrepareTerminalText) and kept for the life of the process; when none can be made, the ASCII
// bytes pass as they are and every other byte becomes "?". So a text that is not empty never
// comes back empty.
std::string TerminalText(std::string_view cp932);

// Makes TerminalText's converter now, while the process can still open files. A program that may
// run out of descriptors later calls it at its start: the C library loads its converters from
// files, and once such a load has failed it never tries again in that process. True when the
// converter is there.
bool PrepareTerminalText();

}  // namespace rtl
