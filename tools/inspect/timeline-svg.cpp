// The song's timeline as an SVG picture: rows of 20 s, one lane per singer
// in each, every part with a text a bar from its first word to its end, its
// words marked. The picture covers the lyrics' own span, up to a cap of rows.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "SonvexText.h"
#include "lyric-snapshot.h"
#include "report.h"
#include "roles.h"
#include "shown-text.h"
#include "sonvex-display.h"

namespace sonvex_inspect {

namespace {

constexpr std::int64_t kRowMs = 20000;
// At most this many rows (two hours of song): a file whose times run on
// further is drawn up to there, and the picture says so.
constexpr std::int64_t kMaxRows = 360;
// A part still sung after its line's start by more than this is drawn up to there.
constexpr std::int64_t kLongestPartMs = 30000;
// A part that ends only with the song is drawn this long.
constexpr std::int64_t kOpenEndMs = 4000;
// A bar's title holds at most this many characters of its text.
constexpr std::size_t kTitleCharacters = 200;
// Labels are made from at most this many characters: no bar holds more.
constexpr std::size_t kLabelCharacters = 400;

constexpr double kPixelsPerSecond = 40.0;
constexpr double kLeft = 70;
constexpr double kWidth = kLeft + kRowMs / 1000.0 * kPixelsPerSecond + 30;
constexpr double kTop = 50;
constexpr double kLaneHeight = 40;
constexpr double kBarHeight = 30;
constexpr double kRowHeight = 3 * kLaneHeight + 45;  // three lanes, the time axis, a gap
constexpr const char* kColors[] = {"#2f6fb0", "#b0307a", "#b07d1e"};

std::string XmlText(std::string_view text) { return sonvex_tools::MarkupText(text, true); }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The width of a character of 11-pixel sans-serif text, in pixels, about:
// each label is given its estimated width as its textLength, so that it takes
// exactly the room it was given.
double CharacterWidth(unsigned long c) {
  constexpr double size = 11.0;
  if (SonvexTextWeight(c) == 2) return size;
  if (c < 0x80 &&
      std::string_view(" .,;:'!|ijlft()[]").find(static_cast<char>(c)) != std::string_view::npos) {
    return 0.32 * size;
  }
  if ((c >= 'A' && c <= 'Z') || c == 'm' || c == 'w' || c >= 0x80) return 0.75 * size;
  return 0.56 * size;
}

// The longest start of label (UTF-8) that fits into room pixels, with an
// ellipsis when cut, and its width; empty when not even one character fits.
std::pair<std::string, double> FitLabel(std::string_view label, double room) {
  double width = 0;
  std::vector<std::pair<std::size_t, double>> ends;  // after each character: bytes, width
  for (std::size_t i = 0; i < label.size();) {
    const sonvex::text::Character c = sonvex::text::NextUtf8(label, i);
    width += CharacterWidth(c.codePoint);
    i += c.length;
    ends.emplace_back(i, width);
  }
  if (width <= room) return {std::string(label), width};
  const double ellipsis = CharacterWidth(0x2026);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    if (end->second + ellipsis <= room) {
      return {std::string(label.substr(0, end->first)) + "\xE2\x80\xA6", end->second + ellipsis};
    }
  }
  return {"", 0};
}

struct Bar {
  std::int32_t lane;
  std::int64_t from;
  std::int64_t to;
};

// The bar of a part, or nothing for a part that no one sings (a blank line,
// the empty closing line).
std::optional<Bar> BarOf(const sonvex_tools::Line& line, const sonvex_tools::Part& part) {
  if (SonvexIsBlank(part.text.data(), part.text.size())) return std::nullopt;
  const std::int64_t from = part.words.empty() ? line.start : part.words.front().time;
  std::int64_t to = part.end == LastLineEnd ? line.end : part.end;
  if (to == LastLineEnd) to = from + kOpenEndMs;
  to = std::clamp<std::int64_t>(to, from + 100,
                                std::max<std::int64_t>(from, line.start) + kLongestPartMs);
  return Bar{part.role, from, to};
}

// Where the picture's rows begin and end.
struct Span {
  std::int64_t origin = 0;  // the time at the left of the first row
  std::int64_t rows = 1;
  std::int64_t end = 0;        // where the drawing stops
  std::int64_t lyricsEnd = 0;  // where the lyrics' bars end
};

}  // namespace

void WriteTimeline(const Report& report, Output& svg) {
  const LrcManager& store = report.store;
  const TextForm& form = report.form;
  // First pass: the lyrics' span.
  std::int64_t first = 0;
  std::int64_t last = 1000;
  std::int32_t partTotal = 0;
  for (std::size_t k = 0; k < store.lineCount(); ++k) {
    const sonvex_tools::Line line = sonvex_tools::LineAt(store, k, partTotal);
    for (const sonvex_tools::Part& part : line.parts) {
      if (const auto bar = BarOf(line, part)) {
        first = std::min(first, bar->from);
        last = std::max(last, bar->to);
      }
    }
  }
  Span span;
  span.origin = first >= 0 ? 0 : (first - kRowMs + 1) / kRowMs * kRowMs;
  span.lyricsEnd = last;
  span.rows = std::min((last - span.origin + kRowMs - 1) / kRowMs, kMaxRows);
  span.end = std::min(last, span.origin + span.rows * kRowMs);
  const auto rows = static_cast<int>(span.rows);
  const double height = kTop + rows * kRowHeight;
  const auto rowOf = [&](std::int64_t ms) { return static_cast<int>((ms - span.origin) / kRowMs); };
  const auto xOf = [&](std::int64_t ms, int row) {
    return kLeft + static_cast<double>(ms - span.origin - row * kRowMs) / 1000.0 * kPixelsPerSecond;
  };
  const auto yOf = [&](int row, std::int32_t lane) {
    return kTop + row * kRowHeight + lane * kLaneHeight;
  };

  const std::string_view path = report.path;
  const std::size_t slash = path.find_last_of("/\\");
  std::string heading =
      sonvex_tools::ShowUtf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const auto tags = store.idTags();
  const auto title = tags.find(std::string_view("ti"));
  const auto artist = tags.find(std::string_view("ar"));
  if (title != tags.end()) heading += ": " + form.Pictured((*title).second);
  if (artist != tags.end())
    heading += (title != tags.end() ? " by " : ": ") + form.Pictured((*artist).second);
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(kWidth) << "\" height=\""
      << Number(height) << "\" viewBox=\"0 0 " << Number(kWidth) << " " << Number(height)
      << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"24\" font-size=\"14\">" << XmlText(heading)
      << (report.loaded ? "" : " (load failed)");
  if (span.end < span.lyricsEnd) {
    svg << " (drawn up to " << FormatTime(span.end) << " of " << FormatTime(span.lyricsEnd)
        << ": at most " << kMaxRows << " rows)";
  }
  svg << "</text>\n";
  for (int row = 0; row < rows; ++row) {
    const double axis = yOf(row, 3) + 5;
    for (std::int32_t lane = 0; lane < 3; ++lane) {
      const double y = yOf(row, lane);
      svg << "<text x=\"10\" y=\"" << Number(y + 24) << "\" font-size=\"12\" fill=\""
          << kColors[lane] << "\">" << SonvexRoleName(lane) << "</text>\n"
          << "<line x1=\"" << Number(kLeft) << "\" y1=\"" << Number(y + kLaneHeight - 2)
          << "\" x2=\"" << Number(kWidth - 20) << "\" y2=\"" << Number(y + kLaneHeight - 2)
          << "\" stroke=\"#eee\"/>\n";
    }
    // The time axis, a tick every 5 s.
    for (std::int64_t ms = span.origin + row * kRowMs; ms <= span.origin + (row + 1) * kRowMs;
         ms += 5000) {
      const double x = xOf(ms, row);
      svg << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(yOf(row, 0) - 2) << "\" x2=\""
          << Number(x) << "\" y2=\"" << Number(axis) << "\" stroke=\"#ccc\"/>\n"
          << "<text x=\"" << Number(x + 2) << "\" y=\"" << Number(axis + 13)
          << "\" font-size=\"10\">" << FormatTime(ms).substr(0, 5) << "</text>\n";
    }
  }
  // Second pass: the bars; third: their labels, after every bar, so that no
  // bar covers one. Per row and lane: where the last label ends, so that
  // none runs into the next.
  for (const bool labels : {false, true}) {
    if (labels) svg << "<g class=\"labels\">\n";
    std::vector<double> labelEnds(static_cast<std::size_t>(rows) * 3, 0.0);
    partTotal = 0;
    for (std::size_t k = 0; k < store.lineCount(); ++k) {
      const sonvex_tools::Line line = sonvex_tools::LineAt(store, k, partTotal);
      for (const sonvex_tools::Part& part : line.parts) {
        auto bar = BarOf(line, part);
        if (!bar || bar->from >= span.end) continue;
        bar->to = std::min(bar->to, span.end);
        if (!labels) {
          const std::string_view titled = form.Start(part.text, kTitleCharacters);
          svg << "<g>\n<title>part " << part.number << ", " << SonvexRoleName(part.role) << ", "
              << FormatTime(bar->from) << " to " << FormatEnd(part.end) << ": "
              << XmlText(form.Pictured(titled))
              << (titled.size() < part.text.size() ? "\xE2\x80\xA6" : "") << "</title>\n";
        }
        const std::string text =
            labels ? form.Pictured(form.Start(part.text, kLabelCharacters)) : "";
        for (int row = rowOf(bar->from); row <= rowOf(bar->to - 1) && row < rows; ++row) {
          const std::int64_t from = std::max(bar->from, span.origin + row * kRowMs);
          const std::int64_t to = std::min(bar->to, span.origin + (row + 1) * kRowMs);
          const double x0 = xOf(from, row);
          const double x1 = xOf(to, row);
          const double y = yOf(row, bar->lane) + 4;
          if (!labels) {
            svg << "<rect class=\"bar part" << part.number << "\" x=\"" << Number(x0) << "\" y=\""
                << Number(y) << "\" width=\"" << Number(x1 - x0) << "\" height=\""
                << Number(kBarHeight) << "\" rx=\"3\" fill=\"" << kColors[bar->lane]
                << "\" fill-opacity=\"0.85\"/>\n";
            for (const sonvex_tools::Word& word : part.words) {
              if (word.time <= from || word.time >= to) continue;
              const double x = xOf(word.time, row);
              svg << "<line class=\"word\" x1=\"" << Number(x) << "\" y1=\"" << Number(y)
                  << "\" x2=\"" << Number(x) << "\" y2=\"" << Number(y + kBarHeight)
                  << "\" stroke=\"white\"/>\n";
            }
            continue;
          }
          // The label, in each row the bar reaches: after the lane's last label, cut to the bar.
          double& labelEnd =
              labelEnds[static_cast<std::size_t>(row) * 3 + static_cast<std::size_t>(bar->lane)];
          const double labelX = std::max(x0 + 3, labelEnd + 4);
          const auto [label, labelWidth] = FitLabel(text, x1 - 3 - labelX);
          if (label.empty()) continue;
          labelEnd = labelX + labelWidth;
          svg << "<text class=\"label part" << part.number << "\" x=\"" << Number(labelX)
              << "\" y=\"" << Number(y + 19) << "\" textLength=\"" << Number(labelWidth)
              << "\" font-size=\"11\" fill=\"white\">" << XmlText(label) << "</text>\n";
        }
        if (!labels) svg << "</g>\n";
      }
    }
    if (labels) svg << "</g>\n";
  }
  if (!report.loaded && store.lineCount() > 0) {
    const std::int64_t stopAt = store.lyricLine(store.lineCount() - 1).first;
    const int row = std::clamp(rowOf(stopAt), 0, std::max(rows - 1, 0));
    const double stop = xOf(stopAt, row);
    svg << "<line x1=\"" << Number(stop) << "\" y1=\"" << Number(yOf(row, 0) - 8) << "\" x2=\""
        << Number(stop) << "\" y2=\"" << Number(yOf(row, 3) + 5)
        << "\" stroke=\"red\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << Number(stop + 3) << "\" y=\"" << Number(yOf(row, 0) - 10)
        << "\" font-size=\"11\" fill=\"red\">the load stops here</text>\n";
  }
  svg << "</svg>\n";
}

}  // namespace sonvex_inspect
