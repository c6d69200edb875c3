// A whole file read at once, for the host's readers (modules, flights): its
// kind and size are checked first, so a folder, a device, a pipe or a file
// beyond the reader's limit is refused unread. Every refusal is one line:
// "cannot read PATH: " and the system's reason, "PATH is not a regular file",
// or "PATH holds N bytes, more than " and the limit in the reader's words.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_error.h"

namespace gauge {

template <class Bytes>  // std::string or std::vector<uint8_t>
Bytes ReadFileBytes(const std::string& path, uintmax_t limit, const std::string& limit_text) {
  const auto refuse = [&](const std::string& why) { throw HostError(ErrorKind::kFile, "cannot read " + path + ": " + why); };
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) refuse(error.message());
  if (std::filesystem::is_directory(status)) refuse("is a directory");
  if (!std::filesystem::is_regular_file(status)) throw HostError(ErrorKind::kFile, path + " is not a regular file");
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) refuse(error.message());
  if (size > limit)
    throw HostError(ErrorKind::kFormat, path + " holds " + std::to_string(size) + " bytes, more than " + limit_text);
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(std::strerror(errno));
  Bytes bytes(size, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  if (in.gcount() != std::streamsize(size)) refuse("the file ended early");
  return bytes;
}

}  // namespace gauge
