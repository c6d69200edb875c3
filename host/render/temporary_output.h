// An output written under a temporary name beside its final one and renamed
// to it only when complete: a film stopped half way (Ctrl-C, a failing
// encoder, an error) leaves nothing under the name asked for, and what was
// there before stays until the new one replaces it whole.
#pragma once

#include <string>

namespace gauge::render {

class TemporaryOutput {
 public:
  // A file, or with `folder` a folder (made at once), beside `path`:
  // "DIR/.NAME.partial-PID" (a folder's trailing slashes ignored).
  explicit TemporaryOutput(const std::string& path, bool folder = false);
  ~TemporaryOutput();  // not committed: the temporary file or folder is removed
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& path() const { return temporary_; }
  const std::string& final_path() const { return final_; }
  // Renames the temporary output to the final name (a folder replaces an
  // empty folder or none); false, with `error`, when it cannot.
  bool Commit(std::string& error);

 private:
  std::string final_, temporary_;
  bool folder_;
  bool committed_ = false;
};

}  // namespace gauge::render
