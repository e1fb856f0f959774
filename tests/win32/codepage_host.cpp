// Sonvex's decoder against Windows' own MultiByteToWideChar for every byte and
// every lead and trail pair of each code page of its tables. Run under Wine;
// prints each disagreement and exits with 1 when there is one.
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "Text.h"

namespace {

struct Expected {
  bool valid;
  WCHAR unit;
};

Expected WindowsCharacter(UINT codePage, const char* bytes, int length) {
  WCHAR units[4];
  const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, units, 4);
  return {count == 1, count == 1 ? units[0] : WCHAR{0}};
}

int Compare(int codePage, const char* bytes, std::size_t length, int& differences) {
  const Expected windows =
      WindowsCharacter(static_cast<UINT>(codePage), bytes, static_cast<int>(length));
  const sonvex::text::Character sonvex =
      sonvex::text::Decoder(codePage).Next(std::string_view(bytes, length), 0);
  const unsigned trail = length == 2 ? static_cast<unsigned char>(bytes[1]) : 0;
  // A pair that is no character: U+FFFD for the lead byte, alone when the
  // byte after it is ASCII.
  const bool same =
      windows.valid ? sonvex.valid && sonvex.length == length && sonvex.codePoint == windows.unit
                    : !sonvex.valid && sonvex.codePoint == sonvex::text::kReplacement &&
                          sonvex.length == (length == 2 && trail >= 0x80 ? 2u : 1u);
  if (!same && ++differences <= 50) {
    std::printf("code page %d, bytes %02X%s%.0X: Windows %s U+%04X, Sonvex %s U+%04X (%u bytes)\n",
                codePage, static_cast<unsigned char>(bytes[0]), length == 2 ? " " : "", trail,
                windows.valid ? "gives" : "refuses, ", static_cast<unsigned>(windows.unit),
                sonvex.valid ? "gives" : "refuses,", static_cast<unsigned>(sonvex.codePoint),
                static_cast<unsigned>(sonvex.length));
  }
  return same ? 1 : 0;
}

}  // namespace

int main() {
  int differences = 0;
  long checked = 0;
  for (std::size_t i = 0; i < sonvex::kCodePageTableCount; ++i) {
    const sonvex::CodePageTable& table = sonvex::kCodePageTables[i];
    const UINT codePage = static_cast<UINT>(table.number);
    for (unsigned lead = 0; lead < 256; ++lead) {
      const char single[1] = {static_cast<char>(lead)};
      const bool windowsLead = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(lead)) != 0;
      if (windowsLead != (table.singles[lead] == sonvex::kLeadByte) && ++differences <= 50) {
        std::printf("code page %d: byte %02X leads %s in Windows\n", table.number, lead,
                    windowsLead ? "a pair" : "nothing");
      }
      if (!windowsLead) {
        checked += Compare(table.number, single, 1, differences);
        continue;
      }
      checked += Compare(table.number, single, 1, differences);  // a lead byte at the end
      for (unsigned trail = 0; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        checked += Compare(table.number, pair, 2, differences);
      }
    }
  }
  std::printf("%ld codes agree with MultiByteToWideChar, %d differ\n", checked, differences);
  return differences == 0 ? 0 : 1;
}
