// Sonvex's encoding detector against uchardet on lyric files: the corpus as
// it is, and its Chinese, Japanese and Korean files re-encoded (iconv, leaving
// out what a code page cannot hold) into GBK and Big5, Shift_JIS, EUC-KR,
// whole and cut to one or two short lines. Prints the table of right answers
// per encoding and length; fails unless Sonvex is right at least as often as
// uchardet on every row and more often in all.
//
//   detector_table CORPUS_DIR [--markdown]
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Text.h"

namespace {

namespace fs = std::filesystem;
using sonvex::text::DetectEncoding;

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// uchardet's answer as a Windows code page: the names it gives for what is,
// to a host, the same code page count as that code page.
int Uchardet(const std::string& bytes) {
  uchardet_t detector = uchardet_new();
  uchardet_handle_data(detector, bytes.data(), bytes.size());
  uchardet_data_end(detector);
  std::string name = uchardet_get_charset(detector);
  uchardet_delete(detector);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::map<std::string, int> pages = {
      {"ASCII", 65001},     {"UTF-8", 65001},       {"UTF-16LE", 1200},   {"UTF-16BE", 1201},
      {"GB18030", 936},     {"GBK", 936},           {"GB2312", 936},      {"BIG5", 950},
      {"SHIFT_JIS", 932},   {"EUC-KR", 949},        {"UHC", 949},         {"WINDOWS-1252", 1252},
      {"ISO-8859-1", 1252}, {"WINDOWS-1251", 1251}, {"ISO-8859-15", 1252}};
  if (name == "UTF-16") return bytes.starts_with("\xFE\xFF") ? 1201 : 1200;
  const auto found = pages.find(name);
  return found == pages.end() ? 0 : found->second;
}

// The code page of a corpus file, from its SOURCES.tsv encoding guess.
std::map<std::string, int> CorpusEncodings(const fs::path& corpus) {
  std::map<std::string, int> encodings;
  std::istringstream lines(ReadBytes(corpus / "SOURCES.tsv"));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() < 6) continue;
    const std::string& guess = fields[5];
    const int page = guess == "gbk" ? 936 : guess == "utf-16le-bom" ? 1200 : 65001;
    encodings[fields[0]] = page;
  }
  return encodings;
}

// text (UTF-8) in code page `to`, characters it cannot hold left out.
std::string Reencode(const std::string& text, const char* to) {
  iconv_t converter = iconv_open(to, "UTF-8");
  std::string out;
  const char* from = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    char buffer[4096];
    char* put = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(converter, const_cast<char**>(&from), &left, &put, &room);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    if (done == static_cast<std::size_t>(-1) && errno == EILSEQ) {
      // Skip the character that does not convert.
      const auto character =
          sonvex::text::Decoder(sonvex::text::kUtf8).Next(std::string_view(from, left), 0);
      from += character.length;
      left -= character.length;
    } else if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      break;
    }
  }
  iconv_close(converter);
  return out;
}

enum class Language { None, Chinese, Japanese, Korean };

Language LanguageOf(const std::string& utf8) {
  bool ideographs = false;
  bool kana = false;
  bool hangul = false;
  const sonvex::text::Decoder decoder(sonvex::text::kUtf8);
  for (std::size_t at = 0; at < utf8.size();) {
    const auto character = decoder.Next(utf8, at);
    const char32_t c = character.codePoint;
    ideographs = ideographs || (c >= 0x4E00 && c <= 0x9FFF);
    kana = kana || (c >= 0x3041 && c <= 0x30FF);
    hangul = hangul || (c >= 0xAC00 && c <= 0xD7A3);
    at += character.length;
  }
  if (hangul) return Language::Korean;
  if (kana) return Language::Japanese;
  return ideographs ? Language::Chinese : Language::None;
}

// The first `count` lines that have non-ASCII text, each cut after the sixth
// character of its text (the characters outside its tags); for Korean, lines
// with Hangul (a line of hanja only is Chinese).
std::string ShortLines(const std::string& utf8, int count, Language language) {
  std::string out;
  std::istringstream lines(utf8);
  const sonvex::text::Decoder decoder(sonvex::text::kUtf8);
  for (std::string line; count > 0 && std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t end = 0;
    int characters = 0;
    bool wide = false;
    char close = '\0';  // inside a tag: its closing bracket
    while (end < line.size() && characters < 6) {
      const auto character = decoder.Next(line, end);
      if (close != '\0') {
        if (line[end] == close) close = '\0';
      } else if (line[end] == '[' || line[end] == '<') {
        close = line[end] == '[' ? ']' : '>';
      } else {
        ++characters;
        const char32_t c = character.codePoint;
        wide = wide || (language == Language::Korean ? c >= 0xAC00 && c <= 0xD7A3 : c >= 0x80);
      }
      end += character.length;
    }
    if (!wide) continue;
    out += line.substr(0, end) + "\n";
    --count;
  }
  return count == 0 ? out : std::string();
}

struct Row {
  int files = 0;
  int sonvex = 0;
  int uchardet = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: detector_table CORPUS_DIR [--markdown]\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const bool markdown = argc > 2 && std::strcmp(argv[2], "--markdown") == 0;
  const std::map<std::string, int> encodings = CorpusEncodings(corpus);

  std::vector<std::string> order;
  std::map<std::string, Row> rows;
  std::vector<std::string> misses;
  auto count = [&](const std::string& row, const std::string& name, const std::string& bytes,
                   int expected) {
    if (std::find(order.begin(), order.end(), row) == order.end()) order.push_back(row);
    Row& counts = rows[row];
    const int sonvex = DetectEncoding(bytes).codePage;
    const int uchardet = Uchardet(bytes);
    ++counts.files;
    counts.sonvex += sonvex == expected ? 1 : 0;
    counts.uchardet += uchardet == expected ? 1 : 0;
    if (sonvex != expected && std::getenv("SONVEX_SHOW_MISSES") != nullptr) {
      std::fprintf(stderr, "--- %s %s:\n%s\n", row.c_str(), name.c_str(),
                   sonvex::text::DecodeToUtf8(bytes, expected).substr(0, 300).c_str());
    }
    if (sonvex != expected) {
      misses.push_back(row + ": " + name + ": Sonvex " + std::to_string(sonvex) + ", uchardet " +
                       std::to_string(uchardet));
    }
  };

  struct Target {
    const char* row;
    const char* iconvName;
    int page;
    Language language;
  };
  const Target targets[] = {{"GBK", "CP936", 936, Language::Chinese},
                            {"Big5", "BIG5", 950, Language::Chinese},
                            {"Shift_JIS", "CP932", 932, Language::Japanese},
                            {"EUC-KR", "CP949", 949, Language::Korean}};
  for (const auto& [name, page] : encodings) {
    const std::string bytes = ReadBytes(corpus / name);
    const char* kind = page == 936 ? "GBK" : page == 1200 ? "UTF-16" : "UTF-8";
    count(std::string(kind) + " (corpus)|whole file", name, bytes, page);
    const std::string utf8 = sonvex::text::DecodeToUtf8(sonvex::text::TextOf(bytes, page), page);
    const Language language = LanguageOf(utf8);
    for (const Target& target : targets) {
      if (target.language != language) continue;
      const std::string whole = Reencode(utf8, target.iconvName);
      count(std::string(target.row) + "|whole file", name, whole, target.page);
      for (int lines = 2; lines >= 1; --lines) {
        const std::string cut = ShortLines(utf8, lines, language);
        if (cut.empty()) continue;
        count(std::string(target.row) + "|" + (lines == 1 ? "one short line" : "two short lines"),
              name, Reencode(cut, target.iconvName), target.page);
      }
    }
  }

  Row total;
  bool everyRow = true;
  std::printf(markdown ? "| Encoding | Length | Files | Sonvex | uchardet |\n| --- | --- | ---: | "
                         "---: | ---: |\n"
                       : "%-18s %-16s %6s %7s %9s\n",
              "encoding", "length", "files", "Sonvex", "uchardet");
  for (const std::string& key : order) {
    const Row& row = rows[key];
    const std::string encoding = key.substr(0, key.find('|'));
    const std::string length = key.substr(key.find('|') + 1);
    std::printf(markdown ? "| %s | %s | %d | %d | %d |\n" : "%-18s %-16s %6d %7d %9d\n",
                encoding.c_str(), length.c_str(), row.files, row.sonvex, row.uchardet);
    total.files += row.files;
    total.sonvex += row.sonvex;
    total.uchardet += row.uchardet;
    everyRow = everyRow && row.sonvex >= row.uchardet;
  }
  if (markdown) {
    std::printf("| all | | %d | %d | %d |\n", total.files, total.sonvex, total.uchardet);
  } else {
    std::printf("%-18s %-16s %6d %7d %9d\n", "all", "", total.files, total.sonvex, total.uchardet);
  }
  for (const std::string& miss : misses) std::printf("missed: %s\n", miss.c_str());
  if (!everyRow || total.sonvex <= total.uchardet) {
    std::printf(
        "FAIL: Sonvex must be right at least as often as uchardet on every row, and more often in "
        "all\n");
    return 1;
  }
  return 0;
}
