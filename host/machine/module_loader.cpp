/*
 * Maps a PE32 image into the emulator at a chosen base and then runs its attach code. MapModule
 * checks the base and asks the image for a relocated host copy. It writes each import's stub
 * address into that copy and gives each page its section's protection. It then maps the copy in
 * one step and records the exports and entry point. AttachModule must run after MapModule, because
 * it reads the TLS callback array from emulator memory and calls each callback before the entry
 * point.
 */
#include "machine/module_loader.h"
#include "base/hex_text.h"

#include <algorithm>
#include <cstring>

namespace gauge {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kMaxTlsCallbacks = 16;

// Rounds up to a whole page: 0x1801 becomes 0x2000, and 0x1000 stays 0x1000.
uint32_t PageUp(uint32_t v) { return (v + kPage - 1) & ~(kPage - 1); }

uint32_t SectionProtection(const PeSection& s) {
  uint32_t p = kRead;
  if (s.writable()) p |= kWrite;
  if (s.executable()) p |= kExecute;
  return p;
}

}  // namespace

// Uses 0x10000000 unless the image's own range would overlap it there, then 0x20000000. With an
// image_base of 0x10000000 that overlap always holds, so the result is 0x20000000.
uint32_t DefaultLoadBase(const PeImage& pe) {
  const uint32_t first = 0x10000000, second = 0x20000000;
  const bool first_overlaps = pe.image_base() < first + pe.size_of_image() &&
                              first < pe.image_base() + pe.size_of_image();
  return first_overlaps ? second : first;
}

LoadedModule MapModule(Emulator& emulator, CrtStubs& stubs, const PeImage& pe, uint32_t base) {
  LoadedModule m;
  m.base = base;
  m.size = PageUp(pe.size_of_image());
  // The 64-bit sum keeps a range ending near 4 GB from wrapping to a small value and passing the
  // check.
  if (base & 0xFFFF || base < 0x10000 || uint64_t(base) + m.size > 0x100000000ull ||
      (base < address_space::kHostEnd && address_space::kHostBegin < base + m.size))
    throw HostError(ErrorKind::kLoad, "cannot load the module at " + Address(base) +
                                          ": not a free, 64 KB aligned range");
  // Without relocation data the image's absolute addresses stay valid only at its preferred base.
  if (base != pe.image_base() && !pe.has_relocations())
    throw HostError(ErrorKind::kLoad, "module has no base relocations, so it only loads at " +
                                          Address(pe.image_base()));
  // Relocated and with its imports bound before it is mapped, then mapped
  // from host memory: no write through the emulator, no protection change.
  std::vector<uint8_t> image = pe.Map(base);
  // Sizes the host copy to exactly m.size, so every import slot and page index below falls inside
  // it.
  image.resize(m.size);
  stubs.SetModule(base, m.size);
  for (const PeImport& imp : pe.imports()) {
    std::string name = imp.name;
    // An import by ordinal has no name and is resolved as "#" plus the ordinal, e.g. "#12".
    if (name.empty()) name.append("#").append(std::to_string(imp.ordinal));
    const uint32_t address = stubs.Resolve(imp.dll, name);
    // Keeps the 4-byte write in bounds: with m.size 0x2000 the last allowed slot is 0x1FFC.
    if (imp.iat_rva > m.size - 4) throw HostError(ErrorKind::kLoad, "import slot outside the image");
    std::memcpy(&image[imp.iat_rva], &address, 4);
  }

  // Page protections as the sections ask, when the sections are page aligned.
  bool aligned = true;
  // A single unaligned section makes every page fully accessible, because page protections cannot
  // follow its bounds.
  for (const PeSection& s : pe.sections()) aligned = aligned && s.rva % kPage == 0;
  // With aligned sections, pages no section covers (headers, gaps) stay read-only.
  std::vector<uint32_t> pages(m.size / kPage, aligned ? uint32_t(kRead) : uint32_t(kAll));
  if (aligned)
    for (const PeSection& s : pe.sections())
      std::fill_n(pages.begin() + s.rva / kPage, PageUp(s.mapped_size()) / kPage, SectionProtection(s));
  emulator.MapImage(base, image, pages);

  // Keyed by name, so of two exports with one name the later one is kept.
  for (const PeExport& e : pe.exports()) m.exports[e.name] = base + e.rva;
  m.entry = pe.entry_rva() ? base + pe.entry_rva() : 0;
  return m;
}

void AttachModule(Emulator& emulator, const PeImage& pe, const LoadedModule& module) {
  // The three argument words are the module base, the reason, and a zero for the reserved
  // argument.
  const uint32_t attach[3] = {module.base, kProcessAttach, 0};
  if (pe.tls_callbacks_rva()) {
    // Reads at most 16 pointers from the zero-terminated array; any beyond the sixteenth are never
    // called.
    for (uint32_t i = 0; i < kMaxTlsCallbacks; ++i) {
      const uint32_t callback = emulator.ReadWord(module.base + pe.tls_callbacks_rva() + 4 * i);
      if (!callback) break;
      if (!module.contains(callback))
        throw HostError(ErrorKind::kLoad, "TLS callback " + Address(callback) + " lies outside the module");
      emulator.CallWord(callback, attach);
    }
  }
  // Only the entry point's result is checked; TLS callbacks' results are ignored.
  if (module.entry && emulator.CallWord(module.entry, attach) == 0)
    throw HostError(ErrorKind::kLoad, "module's entry point refused process attach (returned 0)");
}

}  // namespace gauge
