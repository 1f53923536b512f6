/*
 * Expands a format in one pass: "%%" gives "%", "%N:s" gives args[N] or nothing when N is out of
 * range, and any other byte, a lone or malformed "%" included, is copied as it is.
 */
#include "platform/service/format.h"

std::string FormatIndexed(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t index = 0;
    // At most four digits are read: "%12:s" gives index 12.
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && j - i <= 4)
      index = index * 10 + size_t(format[j++] - '0');
    if (j > i + 1 && j + 1 < format.size() && format[j] == ':' && format[j + 1] == 's') {
      if (index < args.size()) out += args[index];
      i = j + 1;
      continue;
    }
    out += format[i];
  }
  return out;
}
