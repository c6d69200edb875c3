// The lint a module gets before it ships (gauge-host check): its records
// and the bitmaps they name, the install notes against what the module
// does, the declaration of its variables against what it reads, and a short
// sweep over each declared range for faults and results that are not
// finite. Each problem is one finding, a line of its own.
#pragma once

#include <string>
#include <vector>

namespace gauge {

struct CheckOptions {
  std::string path;    // the module
  std::string notes;   // install notes holding its part; empty: INSTALL.txt beside the module
  int sweep_steps = 64;  // values per variable, ends included
};

struct CheckReport {
  std::vector<std::string> findings;
  std::vector<std::string> checked;  // what was checked, "records", "bitmaps (2)", ...
};

// A file that cannot be read at all is a HostError; everything the module
// itself gets wrong is a finding.
CheckReport CheckModule(const CheckOptions& options);

}  // namespace gauge
