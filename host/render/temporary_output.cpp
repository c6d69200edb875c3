/*
 * Writes an output under a hidden name beside its final one, then moves it there with one rename
 * in Commit. The destructor removes the hidden file or folder unless Commit succeeded, so a write
 * that stops early leaves the final name as it was.
 */
#include "render/temporary_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/host_error.h"

namespace gauge::render {

TemporaryOutput::TemporaryOutput(const std::string& path, bool folder) : folder_(folder) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  final_ = trimmed;
  const std::filesystem::path p(trimmed);
  // For example, "out/film.webp" from process 4242 gives "out/.film.webp.partial-4242". The
  // trimming above turns "frames/" into "frames", so the filename here is never empty.
  temporary_ = (p.parent_path() / ("." + p.filename().string() + ".partial-" + std::to_string(getpid()))).string();
  if (folder_) {
    std::error_code error;
    // A leftover folder of the same name is cleared first, because create_directory returns false
    // when the folder already exists.
    std::filesystem::remove_all(temporary_, error);
    if (!std::filesystem::create_directory(temporary_, error))
      throw HostError(ErrorKind::kFile, "cannot write " + path + ": cannot make " + temporary_ + ": " + error.message());
  }
}

TemporaryOutput::~TemporaryOutput() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
}

bool TemporaryOutput::Commit(std::string& error) {
  if (folder_) {
    std::error_code ignored;
    // An existing folder that still has content is not removed, and the rename then fails onto it.
    std::filesystem::remove(final_, ignored);  // only an empty folder goes
  }
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    error = "cannot rename " + temporary_ + " to " + final_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace gauge::render
