// The COFF symbol table of an unstripped module (stripped builds drop it):
// the functions of its code sections by relative address, named as the
// source spells them, so that a fault can say "GmeterNeedleValue+0x12"
// rather than an address.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_image.h"

namespace gauge {

class CodeSymbols {
 public:
  CodeSymbols() = default;
  // The table of `count` 18-byte entries at file offset `pointer`, its
  // string table after it. One that does not fit the file reads as none:
  // symbols help to name things, the module runs without them.
  static CodeSymbols Read(std::span<const uint8_t> file, uint32_t pointer, uint32_t count,
                          const std::vector<PeSection>& sections);
  // The module's own table (none for a stripped file).
  static CodeSymbols Of(const PeImage& pe);

  bool empty() const { return functions_.empty(); }
  // "GmeterNeedleValue+0x12" (or the name alone at its first byte): the
  // function holding `rva`; empty when no function of its section starts
  // at or before it.
  std::string Name(uint32_t rva) const;

 private:
  struct Function {
    uint32_t rva = 0;
    uint32_t section_end = 0;  // the end of its section (relative)
    std::string name;
  };
  std::vector<Function> functions_;  // by address
};

// A linker's symbol as the source names it: "__Z17GmeterNeedleValueP14ModuleVariable@4"
// gives "GmeterNeedleValue", "_BindGaugeVariables" "BindGaugeVariables".
std::string SourceName(const std::string& symbol);

}  // namespace gauge
