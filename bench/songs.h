// Generated LRC songs for the benchmarks: a typical song and long files in
// the same style (ID tags, a time tag per line, word tags, now and then a duet).
#ifndef SONVEX_BENCH_SONGS_H
#define SONVEX_BENCH_SONGS_H

#include <cstdint>
#include <string>

namespace bench {

// An LRC text of `lines` timed lines, one every stepMs milliseconds, CR LF line ends.
std::string MakeSong(std::int64_t lines, std::int32_t stepMs);

// The typical song: 60 lines, about 3 KB.
inline std::string TypicalSong() { return MakeSong(60, 3000); }

// `tags` time tags on one line, one every 10 ms, before one text of about textBytes bytes.
std::string SharedText(std::int64_t tags, std::size_t textBytes);

// One line of one part of `words` word tags, one every 10 ms from 1 s on.
std::string OnePartOfWords(std::int64_t words);
// The same part with its middle two word tags swapped: one time goes back.
std::string OnePartOfWordsSwapped(std::int64_t words);
// The same part after two words at the line's start: a text, and a tag that
// closes only at the first word tag.
std::string OnePartOfWordsEarly(std::int64_t words);

// `lines` blank timed lines, one every 10 ms, then one line of text.
std::string BlankLinesThenText(std::int64_t lines);

// `lines` timed lines "[mm:ss.xx]la la la", 10 ms apart; shuffled, in an
// order of a fixed seed.
std::string TimedLines(std::int64_t lines, bool shuffled);

// `tags` ID tags of distinct names, one a line; shuffled, in an order of a fixed seed.
std::string IdTagLines(std::int64_t tags, bool shuffled);

// A Chinese song in GBK (code page 936): `lines` timed lines of twelve hanzi
// of GB2312's common set in phrases of four, one line every 2 s, CR LF line
// ends; with wordTags, a word tag before every character, as karaoke files
// time each character.
std::string MakeGbkSong(std::int64_t lines, bool wordTags);

// The long files: one line every 2 s keeps 10^6 lines inside the 32-bit range of milliseconds.
constexpr std::int32_t kLongStepMs = 2000;

}  // namespace bench

#endif
