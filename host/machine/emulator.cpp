#include "machine/emulator.h"
#include "host_limits.h"
#include "base/hex_text.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cfenv>
#include <limits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#include "base/counted.h"

namespace gauge {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kStubSpacing = 16;
constexpr uint32_t kThreadBlockSize = 0x1000;
// Calls place their argument words at a 16-byte aligned address, as a
// compiler's caller would: the callee's 8-byte stack stores are then aligned,
// which this emulator runs many times faster than unaligned ones.
constexpr uint32_t kCallFrameBase = address_space::kStackTop - 0x10000;
constexpr uint32_t kEmptyTags = 0xFFFF;  // every x87 register tagged empty
// GDT selectors: flat ring-0 code and data, and FS over the thread block.
constexpr uint32_t kCodeSelector = 0x08;
constexpr uint32_t kDataSelector = 0x10;
constexpr uint32_t kFsSelector = 0x18;
uint64_t Descriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
  uint64_t d = limit & 0xFFFF;
  d |= uint64_t(base & 0xFFFFFF) << 16;
  d |= uint64_t(access) << 40;
  d |= uint64_t((limit >> 16) & 0xF) << 48;
  d |= uint64_t(flags & 0xF) << 52;
  d |= uint64_t(base >> 24) << 56;
  return d;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw HostError(ErrorKind::kInternal, std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

uint32_t StubCall::arg(int index) const { return emulator_.ReadWord(esp_ + 4 + 4 * index); }
void StubCall::set_result(uint32_t eax) { emulator_.WriteRegister(UC_X86_REG_EAX, eax); }

Emulator::Emulator() {
  Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "cannot start the emulator");
  // Few mappings: each one rebuilds the emulator's memory map. The stack and
  // the heap first: the emulator places each mapping after the last in its
  // own RAM space, and a guest store to a page that shares no 4 MB of that
  // space with a page that ever held translated code skips most of the
  // emulator's check for code on the page (about 810 host instructions a
  // store instead of 1,310). The heap's 16 MB keep the stack away from the
  // host code and the modules, mapped after them.
  stack_ = Map(address_space::kStackBottom, address_space::kStackTop - address_space::kStackBottom, kRead | kWrite);
  Map(address_space::kHeap, address_space::kHeapSize, kRead | kWrite);
  static_assert(address_space::kGdt + kPage == address_space::kThreadBlock);
  Map(address_space::kGdt, kPage + kThreadBlockSize, kRead | kWrite);
  static_assert(address_space::kHostCode + kPage == address_space::kStubs);
  Map(address_space::kHostCode, kPage + address_space::kStubsSize, kAll);  // sealed by the first call
  host_code_next_ = address_space::kHostCode;

  // Module functions return to a bare stop: their result stays in EAX or
  // on the x87 stack, where the host reads it.
  const uint8_t return_pad[] = {0xF4};  // hlt
  return_pad_ = AddCode(return_pad);

  SetUpSegments();
  SetFpuControlWord(host_limits::kThreadControlWord);
  SetMxcsr(host_limits::kThreadMxcsr);
  ResetAfterFailure();  // an empty x87 stack and clear status, as the thread starts

  // Every hook is in place before the first call: hooks added later would
  // miss blocks already translated (the optional ones flush the cache).
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnStub), this,
                    address_space::kStubs, address_space::kStubs + address_space::kStubsSize - 1),
        "stub hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0),
        "block hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnInvalidMemory),
                    this, 1, 0),
        "memory hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
        "interrupt hook");
}

Emulator::~Emulator() {
  uc_close(uc_);
  for (const HostPages& pages : host_pages_) munmap(pages.memory, pages.size);
}

void Emulator::SetUpSegments() {
  const uint64_t gdt[4] = {
      0,
      Descriptor(0, 0xFFFFF, 0x9A, 0xC),                             // code, 4 GB, 32-bit
      Descriptor(0, 0xFFFFF, 0x92, 0xC),                             // data, 4 GB, 32-bit
      Descriptor(address_space::kThreadBlock, kThreadBlockSize - 1, 0x92, 0x4),  // thread block
  };
  Write(address_space::kGdt, gdt, sizeof gdt);
  uc_x86_mmr gdtr{0, address_space::kGdt, sizeof gdt - 1, 0};
  Check(uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr), "GDT");
  // SS, DS and ES before FS: loading FS first leaves a 16-bit stack.
  for (int reg : {UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES}) {
    uint32_t selector = kDataSelector;
    Check(uc_reg_write(uc_, reg, &selector), "data segment");
  }
  uint32_t selector = kCodeSelector;
  Check(uc_reg_write(uc_, UC_X86_REG_CS, &selector), "code segment");
  selector = kFsSelector;
  Check(uc_reg_write(uc_, UC_X86_REG_FS, &selector), "FS segment");
  selector = kDataSelector;
  Check(uc_reg_write(uc_, UC_X86_REG_GS, &selector), "GS segment");

  // Thread block: exception list end, stack base and limit, self pointer,
  // thread-local storage array, process block.
  const uint32_t peb = address_space::kThreadBlock + 0x800;
  const uint32_t tls_array = address_space::kThreadBlock + 0x700;
  WriteWord(address_space::kThreadBlock + 0x00, 0xFFFFFFFF);
  WriteWord(address_space::kThreadBlock + 0x04, address_space::kStackTop);
  WriteWord(address_space::kThreadBlock + 0x08, address_space::kStackBottom);
  WriteWord(address_space::kThreadBlock + 0x18, address_space::kThreadBlock);
  WriteWord(address_space::kThreadBlock + 0x2C, tls_array);
  WriteWord(address_space::kThreadBlock + 0x30, peb);
}

// Emulated memory is host memory the emulator owns: zeroed pages from the
// system, never huge ones (the first touch of one would clear 2 MB), freed
// after the emulator is closed.
uint8_t* Emulator::NewHostPages(size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw HostError(ErrorKind::kResourceLimit, "no host memory for emulated memory");
  madvise(memory, size, MADV_NOHUGEPAGE);
  host_pages_.push_back({memory, size});
  return static_cast<uint8_t*>(memory);
}

uint8_t* Emulator::Map(uint32_t address, uint32_t size, uint32_t protection) {
  uint8_t* memory = NewHostPages(size);
  Check(uc_mem_map_ptr(uc_, address, size, protection, memory), "cannot map emulated memory");
  return memory;
}

void Emulator::MapImage(uint32_t address, std::span<const uint8_t> image, std::span<const uint32_t> protections) {
  if (image.size() != protections.size() * kPage)
    throw HostError(ErrorKind::kInternal, "an image to map must be whole pages, one protection each");
  uint8_t* memory = NewHostPages(image.size());
  std::memcpy(memory, image.data(), image.size());
  for (size_t first = 0, last; first < protections.size(); first = last) {
    for (last = first + 1; last < protections.size() && protections[last] == protections[first];) ++last;
    Check(uc_mem_map_ptr(uc_, address + first * kPage, (last - first) * kPage, protections[first],
                         memory + first * kPage),
          "cannot map emulated memory");
  }
}

void Emulator::Protect(uint32_t address, uint32_t size, uint32_t protection) {
  Check(uc_mem_protect(uc_, address, size, protection), "cannot protect emulated memory");
}

bool Emulator::IsMapped(uint32_t address, uint32_t size) const {
  uint8_t probe;
  return size == 0 || (uc_mem_read(uc_, address, &probe, 1) == UC_ERR_OK &&
                       uc_mem_read(uc_, address + size - 1, &probe, 1) == UC_ERR_OK);
}

uint32_t Emulator::ProtectionAt(uint32_t address) const {
  uc_mem_region* regions = nullptr;
  uint32_t count = 0;
  if (uc_mem_regions(uc_, &regions, &count) != UC_ERR_OK) return 0;
  uint32_t protection = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (address >= regions[i].begin && address <= regions[i].end) protection = regions[i].perms;
  uc_free(regions);
  return protection;
}

void Emulator::Read(uint32_t address, void* out, size_t size) const {
  if (uc_mem_read(uc_, address, out, size) != UC_ERR_OK)
    throw HostError(ErrorKind::kMemoryFault, "host read of unmapped memory at " + Address(address));
}

void Emulator::Write(uint32_t address, const void* data, size_t size) {
  if (uc_mem_write(uc_, address, data, size) != UC_ERR_OK)
    throw HostError(ErrorKind::kMemoryFault, "host write to unmapped memory at " + Address(address));
}

void Emulator::WriteWord(uint32_t address, uint32_t value) { Write(address, &value, 4); }

void Emulator::WriteDouble(uint32_t address, double value) { Write(address, &value, 8); }

uint32_t Emulator::Allocate(uint32_t size, uint32_t align) {
  const uint32_t start = (heap_next_ + align - 1) & ~(align - 1);
  if (start < heap_next_ || size > address_space::kHeap + address_space::kHeapSize - start)
    throw HostError(ErrorKind::kResourceLimit, "host memory exhausted");
  heap_next_ = start + size;
  return start;
}

uint32_t Emulator::AddStub(int argument_words, bool callee_pops, StubHandler handler) {
  const uint32_t address = address_space::kStubs + kStubSpacing * stubs_.size();
  if (address + kStubSpacing > address_space::kStubs + address_space::kStubsSize)
    throw HostError(ErrorKind::kResourceLimit, "too many stubs");
  const uint16_t pop = callee_pops ? uint16_t(4 * argument_words) : 0;
  const uint8_t ret_n[] = {0xC2, uint8_t(pop), uint8_t(pop >> 8)};
  const uint8_t ret[] = {0xC3};
  if (pop)
    Write(address, ret_n, sizeof ret_n);
  else
    Write(address, ret, sizeof ret);
  stubs_.push_back({std::move(handler)});
  return address;
}

uint32_t Emulator::AddCode(std::span<const uint8_t> code) {
  const uint32_t address = host_code_next_;
  if (code.size() > address_space::kHostCode + kPage - address)
    throw HostError(ErrorKind::kResourceLimit, "host code area full");
  Write(address, code.data(), code.size());
  host_code_next_ = (address + code.size() + 15) & ~15u;
  return address;
}

void Emulator::SealHostCode() {
  if (host_code_sealed_) return;
  Protect(address_space::kHostCode, kPage + address_space::kStubsSize, kRead | kExecute);
  host_code_sealed_ = true;
}

uint32_t Emulator::ReadRegister(int reg) const {
  uint32_t v = 0;
  uc_reg_read(uc_, reg, &v);
  return v;
}

void Emulator::WriteRegister(int reg, uint32_t value) { uc_reg_write(uc_, reg, &value); }

void Emulator::SetFpuControlWord(uint16_t value) {
  uint32_t v = value;
  uc_reg_write(uc_, UC_X86_REG_FPCW, &v);
}

uint16_t Emulator::fpu_control_word() const { return uint16_t(ReadRegister(UC_X86_REG_FPCW)); }

void Emulator::SetMxcsr(uint32_t value) { uc_reg_write(uc_, UC_X86_REG_MXCSR, &value); }

uint32_t Emulator::mxcsr() const { return ReadRegister(UC_X86_REG_MXCSR); }

void Emulator::Flush() { uc_ctl_flush_tlb(uc_); }

void Emulator::SetInstructionCounting(bool on) {
  if (on == instruction_counting()) return;
  if (on) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnInstruction), this, 1, 0),
          "counting hook");
    count_hook_ = hook;
  } else {
    uc_hook_del(uc_, count_hook_);
    count_hook_ = 0;
  }
  Flush();
}

void Emulator::SetAccessObserver(uint32_t begin, uint32_t end, AccessObserver observer) {
  const bool had_hook = access_hook_ != 0;
  if (access_hook_) {
    uc_hook_del(uc_, access_hook_);
    access_hook_ = 0;
  }
  observer_ = std::move(observer);
  if (!observer_ && !had_hook) return;  // nothing translated depends on it
  if (observer_ && begin < end) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void*>(&OnAccess), this, begin, end - 1),
          "access hook");
    access_hook_ = hook;
  }
  Flush();
}

std::string CpuExceptionName(uint32_t vector) {
  static const char* const kNames[] = {
      "integer divide by zero",          // 0 #DE (a quotient too large too)
      "debug trap",                      // 1 #DB
      "non-maskable interrupt",          // 2
      "breakpoint",                      // 3 #BP, int3
      "integer overflow (into)",         // 4 #OF
      "bound range exceeded",            // 5 #BR
      "invalid instruction",             // 6 #UD
      "x87 unit not available",          // 7 #NM
      "double fault",                    // 8 #DF
      "coprocessor segment overrun",     // 9
      "invalid task state segment",      // 10 #TS
      "segment not present",             // 11 #NP
      "stack segment fault",             // 12 #SS
      "general protection fault",        // 13 #GP
      "page fault",                      // 14 #PF
      "reserved exception 15",           // 15
      "x87 floating-point error",        // 16 #MF
      "alignment check",                 // 17 #AC
      "machine check",                   // 18 #MC
      "SIMD floating-point exception",   // 19 #XM
      "virtualization exception",        // 20 #VE
      "control protection exception",    // 21 #CP
  };
  if (vector < std::size(kNames)) return kNames[vector];
  if (vector < 32) return "reserved exception " + std::to_string(vector);
  return "software interrupt " + Hex(vector, 2);
}

std::string Emulator::CodeAddress(uint32_t address) const {
  const std::string name = code_namer_ ? code_namer_(address) : "";
  return name.empty() ? Address(address) : name + " (" + Address(address) + ")";
}

void Emulator::Fail(ErrorKind kind, std::string message) {
  if (!failed_) {
    failed_ = true;
    fail_kind_ = kind;
    fail_message_ = std::move(message);
  }
  uc_emu_stop(uc_);
}

void Emulator::Charge(uint64_t blocks) {
  if (blocks > instruction_limit_ - std::min(blocks_, instruction_limit_)) {
    blocks_ = instruction_limit_ + 1;
    throw HostError(ErrorKind::kRunaway, RunawayMessage("in host work it asked for, called from " +
                                                        CodeAddress(ReadWord(ReadRegister(UC_X86_REG_ESP)))));
  }
  blocks_ += blocks;
}

void Emulator::RequireAccess(uint32_t address, uint64_t size, uint32_t protection, const char* what) const {
  const uint64_t end = uint64_t(address) + size;
  bool covered = end <= 0x100000000ull;
  uc_mem_region* regions = nullptr;
  uint32_t count = 0;
  if (covered && size && uc_mem_regions(uc_, &regions, &count) == UC_ERR_OK) {
    for (uint64_t at = address; covered && at < end;) {
      covered = false;
      for (uint32_t i = 0; i < count; ++i) {
        if (at < regions[i].begin || at > regions[i].end) continue;
        covered = (regions[i].perms & protection) == protection;
        at = regions[i].end + 1;
        break;
      }
    }
    uc_free(regions);
  }
  if (!covered)
    throw HostError(ErrorKind::kMemoryFault, std::string("module passed the host a bad ") + what + ": " +
                                                 Address(address) + " (" + Counted(size, "byte") + ") is not " +
                                                 (protection & kWrite ? "writable" : "readable") + " memory");
}

std::string Emulator::RunawayMessage(const std::string& where) const {
  return "module function " + CodeAddress(call_function_) + kRanAway + "instruction limit of " +
         std::to_string(instruction_limit_) + " reached " + where;
}

// Whatever a hook or stub throws ends the running call here, as a HostError
// the call rethrows: no exception may unwind through the emulator's C frames.
void Emulator::FailWithCurrentException() {
  try {
    throw;
  } catch (const HostError& error) {
    if (error.kind() == ErrorKind::kUsage)  // the host misused its own interface
      Fail(ErrorKind::kInternal, std::string("host fault while serving the module: ") + error.what());
    else
      Fail(error.kind(), error.what());
  } catch (const std::bad_alloc&) {
    Fail(ErrorKind::kResourceLimit, "the host ran out of memory serving the module");
  } catch (const std::length_error& error) {
    Fail(ErrorKind::kResourceLimit, std::string("the module asked the host for an object too large (") +
                                        error.what() + ")");
  } catch (const std::exception& error) {
    Fail(ErrorKind::kInternal, std::string("host fault while serving the module: ") + error.what());
  } catch (...) {
    Fail(ErrorKind::kInternal, "host fault while serving the module");
  }
}

template <typename Hook>
void Emulator::Guarded(Hook&& hook) noexcept {
  try {
    try {
      hook();
    } catch (...) {
      FailWithCurrentException();
    }
  } catch (...) {  // not even the message could be made
    failed_ = true;
    fail_kind_ = ErrorKind::kResourceLimit;
    uc_emu_stop(uc_);
  }
}

void Emulator::OnStub(uc_struct*, uint64_t address, uint32_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  const uint64_t offset = address - address_space::kStubs;
  if (offset % kStubSpacing || offset / kStubSpacing >= e->stubs_.size()) return;
  e->Guarded([&] {
    const uint32_t esp = e->ReadRegister(UC_X86_REG_ESP);
    StubCall call(*e, esp);
    try {
      e->stubs_[offset / kStubSpacing].handler(call);
    } catch (const HostError& error) {  // the module's part in it: where it called from
      if (error.kind() == ErrorKind::kUsage || error.kind() == ErrorKind::kRunaway) throw;
      throw HostError(error.kind(), std::string(error.what()) + ", called from " + e->CodeAddress(e->ReadWord(esp)));
    }
  });
}

void Emulator::OnBlock(uc_struct*, uint64_t address, uint32_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  if (++e->blocks_ > e->instruction_limit_ && !e->failed_)
    e->Guarded([&] { e->Fail(ErrorKind::kRunaway, e->RunawayMessage("at " + e->CodeAddress(address))); });
}

void Emulator::OnInstruction(uc_struct*, uint64_t address, uint32_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  ++e->instructions_;
  if (address < address_space::kHostCode || address >= address_space::kStubs) ++e->module_instructions_;
}

bool Emulator::OnInvalidMemory(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  e->Guarded([&] { e->FailInvalidMemory(type, address, size); });
  return false;
}

void Emulator::FailInvalidMemory(int type, uint64_t address, int size) {
  const char* what = "accessed";
  switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read unmapped memory"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "wrote to unmapped memory"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "jumped to unmapped memory"; break;
    case UC_MEM_WRITE_PROT: what = "wrote to read-only memory"; break;
    case UC_MEM_READ_PROT: what = "read protected memory"; break;
    case UC_MEM_FETCH_PROT: what = "jumped to non-executable memory"; break;
  }
  Fail(ErrorKind::kMemoryFault, "module code at " + CodeAddress(ReadRegister(UC_X86_REG_EIP)) + " " + what + " at " +
                                    Address(address) + " (" + Counted(size, "byte") + ")");
}

void Emulator::OnAccess(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  e->Guarded([&] { e->observer_(uint32_t(address), uint32_t(size), type == UC_MEM_WRITE); });
}

void Emulator::OnInterrupt(uc_struct*, uint32_t number, void* self) {
  auto* e = static_cast<Emulator*>(self);
  e->Guarded([&] {
    e->Fail(ErrorKind::kCpuException, CpuExceptionName(number) + " at " + e->CodeAddress(e->ReadRegister(UC_X86_REG_EIP)));
  });
}

void Emulator::ResetAfterFailure() {
  uint32_t empty_tags = kEmptyTags, status = 0;
  uc_reg_write(uc_, UC_X86_REG_FPTAG, &empty_tags);
  uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
}

// The double that fstp qword stores from an x87 register: rounded as the
// control word's rounding field says, by the host's own x87 unit. A
// signalling NaN comes back quiet, its payload kept: the chip quiets it when
// fld loads it (the emulator does not), and fstp would quiet it again.
double Emulator::X87Double(const uint8_t (&reg)[10], uint16_t control) {
  static_assert(std::numeric_limits<long double>::digits == 64, "long double is the x87 extended format");
  constexpr uint64_t kQuietBit = uint64_t(1) << 62;
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
  std::memcpy(&significand, reg, 8);
  std::memcpy(&sign_exponent, reg + 8, 2);
  if ((sign_exponent & 0x7FFF) == 0x7FFF && (significand << 1) != 0) significand |= kQuietBit;
  long double extended = 0;
  std::memcpy(&extended, &significand, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&extended) + 8, &sign_exponent, 2);
  static constexpr int kRounding[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  const int rounding = kRounding[(control >> 10) & 3];
  if (rounding == FE_TONEAREST) return double(extended);
  // Volatile: the conversion stays between the two changes of rounding mode.
  const volatile long double in = extended;
  const int saved = std::fegetround();
  std::fesetround(rounding);
  const volatile double out = double(in);
  std::fesetround(saved);
  return out;
}

void Emulator::StartCall(uint32_t function, uint32_t start) {
  blocks_ = 1;  // the host's part of the call (setting up its frame) counts as one block
  instructions_ = 0;
  failed_ = false;
  fail_message_.clear();
  call_function_ = function;
  SealHostCode();
  const uc_err err = uc_emu_start(uc_, start, 0, 0, 0);
  if (failed_) {
    ResetAfterFailure();
    throw HostError(fail_kind_, fail_message_.empty() ? "the host ran out of memory serving the module" : fail_message_);
  }
  if (err == UC_ERR_INSN_INVALID) {
    ResetAfterFailure();
    throw HostError(ErrorKind::kCpuException, "module code at " + CodeAddress(ReadRegister(UC_X86_REG_EIP)) +
                                                  " executed an invalid instruction");
  }
  if (err != UC_ERR_OK) {
    ResetAfterFailure();
    throw HostError(ErrorKind::kCpuException, "module function " + CodeAddress(call_function_) + " failed: " +
                                                  uc_strerror(err) + " at " +
                                                  CodeAddress(ReadRegister(UC_X86_REG_EIP)));
  }
}

Emulator::Returned Emulator::ReadReturned() const {
  Returned r;
  int regs[7] = {UC_X86_REG_EIP,   UC_X86_REG_ESP,  UC_X86_REG_FPSW, UC_X86_REG_FPTAG,
                 UC_X86_REG_FPCW, UC_X86_REG_EAX, UC_X86_REG_ST0};
  void* pointers[7] = {&r.eip, &r.esp, &r.status, &r.tags, &r.control, &r.eax, r.st0};
  uc_reg_read_batch(uc_, regs, pointers, 7);
  return r;
}

// The calling convention, checked on the CPU as the call left it: the
// arguments removed, the x87 stack holding exactly the result (double) or
// nothing, the control word the host's. `prefix` leads each message.
void Emulator::CheckReturned(const Returned& r, uint32_t function, size_t arg_words, uint32_t frame_top,
                             bool double_result, uint16_t control_before, const std::string& prefix) {
  const int32_t stack_error = int32_t(r.esp - frame_top);
  if (stack_error != 0) {
    ResetAfterFailure();
    throw HostError(ErrorKind::kCallingConvention,
                    prefix + "module function " + CodeAddress(function) + " returned with the stack off by " +
                        Counted(stack_error, "byte") + " (it must remove its " +
                        std::to_string(4 * arg_words) + " argument bytes)");
  }
  // The stack as it is once the host has taken the result off (a pop, which
  // frees the register at TOP whatever its tag).
  uint32_t top = (r.status >> 11) & 7, tags = r.tags & 0xFFFF;
  if (double_result) {
    tags |= 3u << (2 * top);
    top = (top + 1) & 7;
  }
  if (top != 0 || tags != kEmptyTags) {
    ResetAfterFailure();
    throw HostError(ErrorKind::kCallingConvention,
                    prefix + "module function " + CodeAddress(function) + " left the x87 stack unbalanced (" +
                        (double_result ? "expected exactly the result" : "expected it empty") + ", TOP " +
                        std::to_string(top) + ", tags " + Hex(tags & 0xFFFF, 4) + ")");
  }
  // The host's precision, rounding and exception masks are the host's: a
  // module that changes them must put them back before it returns.
  const uint16_t control_after = uint16_t(r.control);
  if (control_after != control_before) {
    ResetAfterFailure();
    SetFpuControlWord(control_before);
    throw HostError(ErrorKind::kCallingConvention,
                    prefix + "module function " + CodeAddress(function) + " left the x87 control word at " +
                        Hex(control_after & 0xFFFF, 4) + " instead of restoring the host's " + Hex(control_before & 0xFFFF, 4));
  }
}

Emulator::Returned Emulator::RunCall(uint32_t function, std::span<const uint32_t> args, bool double_result) {
  // The return address and the arguments written straight into the stack's
  // host pages (the stack never holds translated code, so the emulator has
  // nothing to throw away), the arguments 16-byte aligned.
  if (4 * (args.size() + 1) > kCallFrameBase - 4 - address_space::kStackBottom)
    throw HostError(ErrorKind::kUsage, "too many argument words for the stack");
  uint8_t* frame = stack_ + (kCallFrameBase - 4 - address_space::kStackBottom);
  std::memcpy(frame, &return_pad_, 4);
  if (!args.empty()) std::memcpy(frame + 4, args.data(), 4 * args.size());  // an empty span's data may be null
  WriteRegister(UC_X86_REG_ESP, kCallFrameBase - 4);
  const uint16_t control_before = fpu_control_word();
  StartCall(function, function);
  const Returned r = ReadReturned();
  if (r.eip != return_pad_ + 1) {
    ResetAfterFailure();
    throw HostError(ErrorKind::kCpuException, "module function " + CodeAddress(function) + " stopped at " +
                                                  CodeAddress(r.eip) + " instead of returning to the host");
  }
  CheckReturned(r, function, args.size(), kCallFrameBase + 4 * uint32_t(args.size()), double_result, control_before,
                "");
  return r;
}

uint32_t Emulator::CallWord(uint32_t function, std::span<const uint32_t> args) {
  return RunCall(function, args, false).eax;
}

double Emulator::CallDouble(uint32_t function, std::span<const uint32_t> args) {
  const Returned r = RunCall(function, args, true);
  // The result taken off: the stack empty, TOP 0, the status flags kept.
  uint32_t empty_tags = kEmptyTags, status = r.status & ~0x3800u;
  int regs[2] = {UC_X86_REG_FPTAG, UC_X86_REG_FPSW};
  void* values[2] = {&empty_tags, &status};
  uc_reg_write_batch(uc_, regs, values, 2);
  return X87Double(r.st0, uint16_t(r.control));
}

}  // namespace gauge
