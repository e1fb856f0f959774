/* Prints what Windows' MultiByteToWideChar makes of every byte and every
 * lead-and-trail pair of the code pages named on the command line, for
 * gen-codepages.py. Lines:
 *   cp NUMBER              a code page begins
 *   BB UUUU                byte BB is the character U+UUUU
 *   BB bad                 byte BB is no character on its own
 *   BB lead                byte BB leads a double-byte code
 *   BBTT UUUU              the pair BB TT is the character U+UUUU
 * A pair that is no character is not printed. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    const UINT codePage = (UINT)atoi(argv[a]);
    CPINFO info;
    if (!GetCPInfo(codePage, &info)) {
      fprintf(stderr, "code page %u is not installed\n", codePage);
      return 1;
    }
    printf("cp %u\n", codePage);
    for (int lead = 0; lead < 256; ++lead) {
      char bytes[2] = {(char)lead, 0};
      WCHAR units[4];
      if (!IsDBCSLeadByteEx(codePage, (BYTE)lead)) {
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, 1, units, 4) == 1) {
          printf("%02X %04X\n", lead, units[0]);
        } else {
          printf("%02X bad\n", lead);
        }
        continue;
      }
      printf("%02X lead\n", lead);
      for (int trail = 0; trail < 256; ++trail) {
        bytes[1] = (char)trail;
        const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, 2, units, 4);
        if (count == 1) printf("%02X%02X %04X\n", lead, trail, units[0]);
        if (count > 1) {
          fprintf(stderr, "code page %u: %02X%02X gives %d units\n", codePage, lead, trail, count);
          return 1;
        }
      }
    }
  }
  return 0;
}
