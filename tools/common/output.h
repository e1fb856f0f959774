// The output of sonvex-text.h for the C++ tools: a file written whole or not
// at all, or the standard output, written with << as the text is made.
#ifndef SONVEX_TOOLS_OUTPUT_H
#define SONVEX_TOOLS_OUTPUT_H

#include <concepts>
#include <string>
#include <string_view>

#include "sonvex-text.h"

namespace sonvex_tools {

class Output {
 public:
  // Opens the file at path, or the standard output for nullptr or "-";
  // opened() says whether it did, problem() why not.
  explicit Output(const char* path) : output_(SonvexOpenOutput(path, &problem_)) {}
  // An output that is not finished leaves no file behind.
  ~Output() {
    if (output_ != nullptr) SonvexCloseOutput(output_, 0);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool opened() const { return output_ != nullptr; }
  SonvexWriteProblem problem() const { return problem_; }

  // A write that fails is remembered, and the writes after it are dropped.
  Output& operator<<(std::string_view text) {
    if (output_ != nullptr) SonvexPut(output_, text.data(), text.size());
    return *this;
  }
  Output& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) Output& operator<<(
      Number value) {
    return *this << std::string_view(std::to_string(value));
  }

  // Writes what is held and gives the file its name; the first problem met,
  // or SonvexWriteOk.
  SonvexWriteProblem Finish() {
    if (output_ == nullptr) return problem_;
    problem_ = SonvexCloseOutput(output_, 1);
    output_ = nullptr;
    return problem_;
  }

 private:
  SonvexWriteProblem problem_ = SonvexWriteOk;
  SonvexOutput* output_;
};

}  // namespace sonvex_tools

#endif
