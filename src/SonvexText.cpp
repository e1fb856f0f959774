// See SonvexText.h: the C functions over Text.h.
#include "SonvexText.h"

#include "Text.h"

// SonvexTextDetect turns one enumeration into the other with a plain cast, so their numbers must
// agree; changing one alone stops the build here.
static_assert(static_cast<int>(sonvex::text::Evidence::ByteOrderMark) == SonvexTextByteOrderMark &&
              static_cast<int>(sonvex::text::Evidence::Utf16Pattern) == SonvexTextUtf16Pattern &&
              static_cast<int>(sonvex::text::Evidence::ValidUtf8) == SonvexTextValidUtf8 &&
              static_cast<int>(sonvex::text::Evidence::Scored) == SonvexTextScored);

namespace {
std::string_view View(const char* bytes, size_t length) {
  // A null pointer gives the empty view whatever length says, so no function below reads through
  // it.
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, length);
}
}  // namespace

extern "C" int SonvexTextDetect(const char* bytes, size_t length,
                                enum SonvexTextEvidence* evidence) {
  const sonvex::text::Detection detection = sonvex::text::DetectEncoding(View(bytes, length));
  if (evidence != nullptr) *evidence = static_cast<SonvexTextEvidence>(detection.evidence);
  return detection.codePage;
}

extern "C" int SonvexTextIsDecodable(int codePage) {
  return sonvex::text::IsDecodable(codePage) ? 1 : 0;
}

extern "C" size_t SonvexTextOf(const char* bytes, size_t length, int codePage, size_t* start) {
  const std::string_view all = View(bytes, length);
  const std::string_view text = sonvex::text::TextOf(all, codePage);
  // Measured on all the bytes, since text no longer holds the mark: EF BB BF 68 69 00 as 65001
  // gives start 3 and returns 2.
  if (start != nullptr) *start = sonvex::text::ByteOrderMarkLength(all, codePage);
  return text.size();
}

extern "C" size_t SonvexTextToUtf8(const char* text, size_t length, int codePage, char* out,
                                   size_t capacity) {
  // Without an output buffer the capacity counts as 0, so the call only measures the decoded size.
  return sonvex::text::DecodeToUtf8(View(text, length), codePage, out,
                                    out == nullptr ? 0 : capacity);
}

extern "C" size_t SonvexTextNext(int codePage, const char* text, size_t length, size_t at,
                                 unsigned long* codePoint, int* valid) {
  // A caller stepping at by each result stops on this 0. Past here both codePoint and valid are
  // written, so neither may be null.
  if (text == nullptr || at >= length) return 0;
  const sonvex::text::Character character =
      sonvex::text::Decoder(codePage).Next(View(text, length), at);
  *codePoint = character.codePoint;
  *valid = character.valid ? 1 : 0;
  return character.length;
}

extern "C" int SonvexTextWeight(unsigned long codePoint) {
  // Compared before the cast: where unsigned long has 64 bits, 0x100000041 would otherwise narrow
  // to 0x41.
  return codePoint > 0x10FFFF ? 1 : sonvex::text::CharacterWeight(static_cast<char32_t>(codePoint));
}
