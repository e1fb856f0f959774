/* demo_host: a tiny 32-bit host that links Sonvex.dll through its import
 * library and shows what the DLL reports for one LRC file.
 *   demo_host FILE.lrc */
#include <stdio.h>

#include "Sonvex.h"

/* Prints text with CR LF as line breaks, the Big5 singer labels by name and
 * other bytes outside ASCII as \xNN. */
static void PrintText(const char* text) {
  static const struct {
    char bytes[3];
    const char* name;
  } labels[] = {{"\xA8\x6B", "male"}, {"\xA4\x6B", "female"}, {"\xA6\x58", "chorus"}};
  for (; *text != '\0'; ++text) {
    const unsigned char byte = (unsigned char)*text;
    const char* label = NULL;
    for (size_t i = 0; i < sizeof labels / sizeof labels[0]; ++i) {
      if (text[0] == labels[i].bytes[0] && text[1] == labels[i].bytes[1]) {
        label = labels[i].name;
      }
    }
    if (label != NULL) {
      fputs(label, stdout);
      ++text;
    } else if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
      putchar(byte);
    } else if (byte != '\r') {
      printf("\\x%02X", byte);
    }
  }
  putchar('\n');
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: demo_host FILE.lrc\n", stderr);
    return 2;
  }
  const int loaded = LoadLrcFile(argv[1]);
  printf("LoadLrcFile(\"%s\") = %d\n", argv[1], loaded);

  static const int times[] = {500, 2000, 7500, 9000, 12000, 17000, 27000, 40000};
  static const char* const roles[] = {"male", "female", "chorus"};
  for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
    int index = 0;
    int part[2] = {0, 0};
    int percent[2] = {0, 0};
    int role[2] = {0, 0};
    ShowLyric(times[i], &index);
    ShowLyric2(times[i], &part[0], &percent[0], &role[0], &part[1], &percent[1], &role[1]);
    printf("\n%6d ms  ShowLyric: line %d\n", times[i], index);
    for (int k = 0; k < 2; ++k) {
      if (part[k] <= 0) {
        continue;
      }
      printf("          %s part %d, %3d%% sung, %s: ", k == 0 ? "current" : "next   ", part[k],
             percent[k], role[k] >= 0 && role[k] <= 2 ? roles[role[k]] : "?");
      PrintText(GetLyric(part[k]));
    }
  }

  puts("\nGetLyric(-1), the whole lyric:");
  PrintText(GetLyric(-1));
  printf("ReloadLrc() = %d\n", ReloadLrc());
  return loaded == 1 ? 0 : 1;
}
