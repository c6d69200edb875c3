// The version resource a module may carry (resource type 16): its file and
// product version numbers and its string table (FileDescription,
// ProductName, ...), for `info` to show. Read defensively: a resource that
// does not read as one gives nothing, never an error.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "pe/pe_image.h"

namespace gauge {

struct VersionInfo {
  std::string file_version;     // "1.0.0.0", from the fixed file information
  std::string product_version;  // the same for the product
  std::map<std::string, std::string> strings;  // the first string table's entries
};

std::optional<VersionInfo> ReadVersionInfo(const PeImage& pe);

}  // namespace gauge
