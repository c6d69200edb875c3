/*
 * Turns a module's COFF symbol table into a sorted list of named code ranges. Read walks the
 * 18-byte entries and keeps those in an executable section that are typed as functions or are
 * external. It takes each name either from the entry or from the string table after the entries,
 * and cleans it with SourceName. Name then uses binary search to find the nearest function at or
 * below an address. A table that does not fit the file gives an empty result, not an error.
 */
#include "pe/coff_symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/hex_text.h"

namespace gauge {
namespace {

// Each entry holds an 8-byte name, then the value at 8, section number at 12, type at 14, storage
// class at 16 and aux count at 17.
constexpr uint32_t kEntrySize = 18;
constexpr uint32_t kMaxSymbols = 1u << 20;
constexpr uint8_t kExternal = 2, kStatic = 3;
constexpr uint16_t kFunctionType = 0x20;  // derived type "function" of nothing in particular

template <class Word>
Word Load(std::span<const uint8_t> bytes, size_t at) {
  Word w;
  std::memcpy(&w, bytes.data() + at, sizeof w);
  return w;
}

}  // namespace

std::string SourceName(const std::string& symbol) {
  std::string name = symbol;
  if (const size_t at = name.rfind('@'); at != std::string::npos && at > 0 &&
                                         name.find_first_not_of("0123456789", at + 1) == std::string::npos)
    name.resize(at);  // __stdcall's "@argument bytes"
  if (!name.empty() && name[0] == '_') name.erase(0, 1);  // the i386 underscore
  // Only names starting "_Z" are demangled. Any other name is returned after the two strips above,
  // and so is a name the demangler fails on.
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                    &std::free);
  if (status != 0 || !plain) return name;
  // The name without its parameters, up to the '(' that opens them, and
  // without the return type a template's name comes after: between the
  // last space and that '(' outside template brackets.
  const std::string demangled = plain.get();
  size_t begin = 0, end = demangled.size();
  int depth = 0;
  for (size_t i = 0; i < demangled.size() && end == demangled.size(); ++i) {
    const char c = demangled[i];
    depth += c == '<' ? 1 : c == '>' ? -1 : 0;
    // A space at depth 0 moves the start past a return type, unless the text so far is "operator".
    // So "int Max<int>(int, int)" gives "Max<int>", and "operator new(unsigned int)" keeps
    // "operator new". The loop stops at the first '(' at depth 0 after the start.
    if (depth == 0 && c == ' ' && demangled.compare(begin, i - begin, "operator") != 0) begin = i + 1;
    if (depth == 0 && c == '(' && i > begin) end = i;
  }
  return demangled.substr(begin, end - begin);
}

CodeSymbols CodeSymbols::Read(std::span<const uint8_t> file, uint32_t pointer, uint32_t count,
                              const std::vector<PeSection>& sections) {
  CodeSymbols symbols;
  // The division checks that count entries fit after pointer without multiplying, so a huge count
  // cannot overflow.
  if (!pointer || !count || count > kMaxSymbols || pointer > file.size() ||
      (file.size() - pointer) / kEntrySize < count)
    return symbols;
  const size_t strings = pointer + size_t(count) * kEntrySize;
  // The string table's first four bytes give its size, those four included. With fewer than four
  // bytes left it reads as size 0, and every long name is then skipped.
  const uint32_t strings_size = file.size() - strings >= 4 ? Load<uint32_t>(file, strings) : 0;
  if (strings_size > file.size() - strings) return symbols;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = pointer + size_t(i) * kEntrySize;
    const int16_t section = Load<int16_t>(file, entry + 12);
    const uint16_t type = Load<uint16_t>(file, entry + 14);
    const uint8_t storage = file[entry + 16];
    const uint8_t aux = file[entry + 17];
    // This entry's fields are already read, so its aux entries can be skipped here; an aux count
    // reaching past the table just ends the loop.
    i += aux;  // auxiliary entries follow their symbol
    // Section numbers start at 1; zero and negative values name no section and are skipped.
    if (section < 1 || size_t(section) > sections.size() || (storage != kExternal && storage != kStatic)) continue;
    const PeSection& holder = sections[section - 1];
    // Static symbols count only when typed as functions, which leaves out static data and section
    // symbols such as ".text". External symbols in code count whatever their type.
    if (!holder.executable() || (type != kFunctionType && storage != kExternal)) continue;
    std::string name;
    if (Load<uint32_t>(file, entry) == 0) {  // a long name, in the string table
      const uint32_t offset = Load<uint32_t>(file, entry + 4);
      // Offsets below 4 would point into the size field. strnlen stops at the table's end if a
      // name has no terminator.
      if (offset < 4 || offset >= strings_size) continue;
      const char* text = reinterpret_cast<const char*>(file.data() + strings + offset);
      name.assign(text, strnlen(text, strings_size - offset));
    } else {
      const char* text = reinterpret_cast<const char*>(file.data() + entry);
      name.assign(text, strnlen(text, 8));
    }
    const uint32_t value = Load<uint32_t>(file, entry + 8);
    if (name.empty() || name[0] == '.' || value >= holder.mapped_size()) continue;
    symbols.functions_.push_back({holder.rva + value, holder.rva + holder.mapped_size(), SourceName(name)});
  }
  // stable_sort keeps file order among equal addresses, and Name then reports the last of them.
  std::stable_sort(symbols.functions_.begin(), symbols.functions_.end(),
                   [](const Function& a, const Function& b) { return a.rva < b.rva; });
  return symbols;
}

CodeSymbols CodeSymbols::Of(const PeImage& pe) {
  return Read(pe.file(), pe.symbol_table(), pe.symbol_count(), pe.sections());
}

std::string CodeSymbols::Name(uint32_t rva) const {
  auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                [](uint32_t a, const Function& f) { return a < f.rva; });
  if (after == functions_.begin()) return "";
  const Function& f = *std::prev(after);
  // With f at 0x1000 in a section ending at 0x3000, 0x1012 gives "f+0x12", while 0x0800 and 0x3000
  // give "".
  if (rva >= f.section_end) return "";
  return rva == f.rva ? f.name : f.name + "+" + Hex(rva - f.rva);
}

}  // namespace gauge
