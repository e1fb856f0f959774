// The time tags the tests write into the files they make.
#ifndef SONVEX_TIME_TAG_H
#define SONVEX_TIME_TAG_H

#include <cstdint>
#include <string>

// "[mm:ss.xx]" for a time of ms at or after 0 (a multiple of 10), between open
// and close: "<mm:ss.xx>" for a word tag. Minutes past 99 take more digits.
inline std::string TimeTag(std::int64_t ms, char open = '[', char close = ']') {
  std::string tag(1, open);
  // Built by appends: GCC 12 warns wrongly about "literal" + std::string.
  const auto twoDigits = [&tag](std::int64_t n, char after) {
    if (n < 10) tag += '0';
    tag += std::to_string(n);
    tag += after;
  };
  twoDigits(ms / 60000, ':');
  twoDigits(ms / 1000 % 60, '.');
  twoDigits(ms / 10 % 100, close);
  return tag;
}

#endif
