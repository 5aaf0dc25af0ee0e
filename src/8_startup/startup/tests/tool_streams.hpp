#pragma once
// The one-shot tools' two streams as temporary files, read back after a run.
#include <cstdio>
#include <string>

#include "8_startup/startup/one_shot.hpp"

namespace vimse::test {

class ToolStreams {
 public:
  ToolStreams() : out_(std::tmpfile()), err_(std::tmpfile()), output_(out_, err_) {}
  ~ToolStreams() {
    std::fclose(out_);
    std::fclose(err_);
  }
  ToolStreams(const ToolStreams&) = delete;
  ToolStreams& operator=(const ToolStreams&) = delete;

  ToolOutput& output() { return output_; }
  // What each stream holds so far.
  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }

 private:
  static std::string read(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
  }
  std::FILE* out_;
  std::FILE* err_;
  ToolOutput output_;
};

}  // namespace vimse::test
