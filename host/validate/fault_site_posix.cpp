// Where a check's child crashed, natively: the signal handler that records
// the fault, and the symbols of an ELF module file.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/validate/fault_site.h"
#include "host/validate/fault_site_system.h"

namespace kivhost {
namespace {

// ---- Natively: the signal handler ---------------------------------------------

FaultRecorder recorder = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void onFault(int signal, siginfo_t* info, void* context) {
  const bool memoryRefused = errno == ENOMEM;  // the interrupted thread's
  std::uintptr_t instruction = 0;
  const char* access = "";
#if defined(__x86_64__)
  const greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  instruction = static_cast<std::uintptr_t>(registers[REG_RIP]);
  if (signal == SIGSEGV || signal == SIGBUS) {
    // The page fault's error code: bit 4 an instruction fetch, bit 1 a write.
    const greg_t error = registers[REG_ERR];
    access = (error & 16) != 0 ? "execution" : (error & 2) != 0 ? "write" : "read";
  }
#elif defined(__i386__)
  instruction =
      static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
  static_cast<void>(context);
#endif
  FaultLine line;
  line.add(access);
  if (signal == SIGSEGV || signal == SIGBUS) {
    line.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  } else {
    line.addEmpty();
  }
  line.addHex(instruction);
  Dl_info where = {};
  void* entry = nullptr;
  if (instruction != 0 &&
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the register holds the address
      dladdr1(reinterpret_cast<void*>(instruction), &where, &entry, RTLD_DL_SYMENT) != 0 &&
      where.dli_fname != nullptr) {
    const auto base = reinterpret_cast<std::uintptr_t>(where.dli_fbase);
    line.add(where.dli_fname);
    line.addHex(instruction - base);
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    const auto start = reinterpret_cast<std::uintptr_t>(where.dli_saddr);
    // A dynamic symbol only when the instruction lies inside it: the
    // nearest one below may be another function altogether.
    if (where.dli_sname != nullptr && symbol != nullptr && start <= instruction &&
        instruction < start + symbol->st_size) {
      line.add(where.dli_sname);
      line.addHex(instruction - start);
      line.add("symbol");
    }
  }
  line.addMemory(memoryRefused);
  if (recorder != nullptr) recorder(line.text, line.size);
  // The fault ends the process as it would have: the disposition in place
  // before takes the same fault again when the instruction runs again.
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  }
}

// The function of the module file's symbol table (or its dynamic one) that
// holds the byte at offset from the module's first mapped byte.
bool symbolFromElfFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                       std::uintptr_t* from) {
  if (bytes.size() < sizeof(ElfW(Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    return false;
  }
  const auto fits = [&](std::uint64_t at, std::uint64_t size) {
    return at <= bytes.size() && size <= bytes.size() - at;
  };
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The first mapping starts at the lowest loadable segment, page-aligned.
  std::uint64_t firstAddress = ~std::uint64_t{0};
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    const std::uint64_t at = header.e_phoff + std::uint64_t{i} * header.e_phentsize;
    if (header.e_phentsize < sizeof segment || !fits(at, sizeof segment)) return false;
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_vaddr < firstAddress) {
      firstAddress = segment.p_vaddr & ~std::uint64_t{0xFFF};
    }
  }
  if (firstAddress == ~std::uint64_t{0}) return false;
  const std::uint64_t address = firstAddress + offset;
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const std::uint64_t at = header.e_shoff + std::uint64_t{i} * header.e_shentsize;
    if (header.e_shentsize < sizeof(ElfW(Shdr)) || !fits(at, sizeof(ElfW(Shdr)))) return false;
    std::memcpy(&sections[i], bytes.data() + at, sizeof(ElfW(Shdr)));
  }
  for (const std::uint32_t type : {std::uint32_t{SHT_SYMTAB}, std::uint32_t{SHT_DYNSYM}}) {
    for (const ElfW(Shdr) & table : sections) {
      if (table.sh_type != type || table.sh_link >= sections.size() ||
          table.sh_entsize < sizeof(ElfW(Sym)) || !fits(table.sh_offset, table.sh_size)) {
        continue;
      }
      const ElfW(Shdr)& strings = sections[table.sh_link];
      if (!fits(strings.sh_offset, strings.sh_size)) continue;
      for (std::uint64_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += table.sh_entsize) {
        ElfW(Sym) symbol;
        std::memcpy(&symbol, bytes.data() + table.sh_offset + at, sizeof symbol);
        if (ELF32_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value > address ||
            address >= symbol.st_value + symbol.st_size || symbol.st_name >= strings.sh_size) {
          continue;
        }
        const char* text = bytes.data() + strings.sh_offset + symbol.st_name;
        *name = std::string(text, strnlen(text, strings.sh_size - symbol.st_name));
        *from = static_cast<std::uintptr_t>(address - symbol.st_value);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void recordFaults(FaultRecorder record) {
  recorder = record;
  // A stack of its own, so that a stack overflow is recorded too.
  static std::vector<char> stack(std::size_t{64} * 1024);
  stack_t alternate = {};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = &onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

bool symbolFromModuleFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                          std::uintptr_t* from) {
  return symbolFromElfFile(bytes, offset, name, from) ||
         symbolFromPeFile(bytes, offset, name, from);
}

void clearRefusedMemory() {
  errno = 0;
}

}  // namespace kivhost
