// The shared text functions of sonvex-text.h for the C++ tools.
#ifndef SONVEX_TOOLS_SHOWN_TEXT_H
#define SONVEX_TOOLS_SHOWN_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "sonvex-text.h"

namespace sonvex_tools {

// text, bytes in the code page page, as UTF-8 with its controls shown as
// controls says.
inline std::string ShowText(const SonvexCodePage* page, std::string_view text,
                            SonvexControls controls) {
  std::string out;
  SonvexShow(
      page, text.data(), text.size(), controls,
      [](void* context, const char* bytes, std::size_t length) {
        static_cast<std::string*>(context)->append(bytes, length);
      },
      &out);
  return out;
}

// Text for XML and WebVTT: '&', '<' and '>' as entities, and '"' too with quotes.
inline std::string MarkupText(std::string_view text, bool quotes) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && quotes) {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// UTF-8 text to stdout or stderr, as the console or the pipe takes it.
inline void Write(std::FILE* stream, std::string_view text) {
  SonvexWrite(stream, text.data(), text.size());
}

}  // namespace sonvex_tools

#endif
