// The shared text functions of sonvex-text.h for the C++ tools.
#ifndef SONVEX_TOOLS_SHOWN_TEXT_H
#define SONVEX_TOOLS_SHOWN_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "Text.h"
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

// UTF-8 text (a path, an argument, a text of a store that reads UTF-8 text)
// with its controls as visible symbols.
inline std::string ShowUtf8(std::string_view text) {
  return ShowText(SonvexUtf8CodePage(), text, SonvexPictures);
}

// A file's bytes, in the encoding found or named, as UTF-8 text the way
// Sonvex decodes a file in UTF-8 text (SetTextEncoding(65001)): without its
// byte-order mark, each sequence that is no character as U+FFFD, a NUL kept
// (the store's reading ends there). Text that is UTF-8 as it stands is its
// own view, not copied; any other is decoded into `decoded`, which the view
// then shows. A store that loads the view in UTF-8 text keeps it as it is, so
// that the places a load observer hears are places in the view.
inline std::string_view Utf8Text(std::string_view bytes, const SonvexEncoding& encoding,
                                 std::string& decoded) {
  const int codePage = static_cast<int>(encoding.page->windows);
  const std::string_view text = bytes.substr(sonvex::text::ByteOrderMarkLength(bytes, codePage));
  if (codePage == sonvex::text::kUtf8 && sonvex::text::IsValidUtf8(text)) return text;
  // Sonvex's decoder where it knows the code page (every one its detector
  // answers); the tools' own conversion for the others that can be named.
  decoded = sonvex::text::IsDecodable(codePage) ? sonvex::text::DecodeToUtf8(text, codePage)
                                                : ShowText(encoding.page, text, SonvexKept);
  return decoded;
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
