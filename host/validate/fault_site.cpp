#include "host/validate/fault_site.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "host/text/system_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#endif

namespace kivhost {
namespace {

// ---- The recorded line -----------------------------------------------------------
// Fields separated by tabs: the access ("read", "write", "execution" or ""),
// the address accessed, the instruction's address, the module's path, the
// instruction's offset in the module, a symbol's name, the instruction's
// offset from it, and what the name is ("symbol": the function that holds the
// instruction; "export": the export nearest below it). Addresses and offsets
// in hex; a field not known is empty.
enum Field { kAccess, kAddress, kInstruction, kModule, kOffset, kName, kNameOffset, kNameKind };
constexpr int kFields = 8;

// The line, written into fixed storage: the handler allocates nothing.
struct Line {
  char text[1024];
  std::size_t size = 0;
  void add(const char* field) {
    if (size > 0 && size < sizeof text) text[size++] = '\t';
    for (; field != nullptr && *field != '\0' && size < sizeof text; ++field) {
      text[size++] = *field == '\t' || *field == '\n' ? ' ' : *field;
    }
  }
  void addHex(std::uintptr_t value) {
    char hex[2 + 2 * sizeof value + 1];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(value));
    add(hex);
  }
  void addEmpty() {
    if (size < sizeof text) text[size++] = '\t';
  }
};

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// "small::computeFrame" for "_ZN5small12computeFrameEiPKN3kiv4Vec3ES3_PS1_":
// demangled, without its parameters; other names as they are.
std::string readableName(const std::string& name) {
#if defined(__GNUC__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) {
    std::string text = demangled.get();
    const std::size_t parameters = text.find('(');
    if (parameters != std::string::npos && parameters > 0) text.resize(parameters);
    return text;
  }
#endif
  return name;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- A module file's own symbols ------------------------------------------------

std::vector<char> fileBytes(const std::string& path) {
  std::ifstream file(pathOf(path), std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
}

template <typename T>
T readAt(const std::vector<char>& bytes, std::uint64_t at) {
  T value{};
  if (at <= bytes.size() && sizeof value <= bytes.size() - at) {
    std::memcpy(&value, bytes.data() + at, sizeof value);
  }
  return value;
}

// The function nearest below the byte at offset from the image's base,
// from the COFF symbol table a PE file keeps unless it was stripped.
bool symbolFromPeFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                      std::uintptr_t* from) {
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const std::uint32_t pe = readAt<std::uint32_t>(bytes, 0x3C);
  if (readAt<std::uint32_t>(bytes, pe) != 0x00004550u) return false;  // "PE\0\0"
  const std::uint64_t fileHeader = std::uint64_t{pe} + 4;
  const auto machine = readAt<std::uint16_t>(bytes, fileHeader);
  const auto sectionCount = readAt<std::uint16_t>(bytes, fileHeader + 2);
  const auto symbols = readAt<std::uint32_t>(bytes, fileHeader + 8);
  const auto symbolCount = readAt<std::uint32_t>(bytes, fileHeader + 12);
  const auto optionalSize = readAt<std::uint16_t>(bytes, fileHeader + 16);
  const std::uint64_t sectionTable = fileHeader + 20 + optionalSize;
  constexpr std::uint64_t kSymbolBytes = 18;
  const std::uint64_t strings = symbols + std::uint64_t{symbolCount} * kSymbolBytes;
  if (symbols == 0 || strings > bytes.size()) return false;
  bool found = false;
  std::uint64_t best = 0;
  for (std::uint64_t i = 0; i < symbolCount; ++i) {
    const std::uint64_t at = symbols + i * kSymbolBytes;
    const auto section = readAt<std::int16_t>(bytes, at + 12);
    const auto type = readAt<std::uint16_t>(bytes, at + 14);
    const auto storage = readAt<std::uint8_t>(bytes, at + 16);
    const auto aux = readAt<std::uint8_t>(bytes, at + 17);
    // Functions (type 0x20), external (2) or static (3), in a section.
    if (section > 0 && section <= sectionCount && type == 0x20 && (storage == 2 || storage == 3)) {
      const std::uint64_t address =
          readAt<std::uint32_t>(bytes, sectionTable + std::uint64_t(section - 1) * 40 + 12) +
          std::uint64_t{readAt<std::uint32_t>(bytes, at + 8)};
      if (address <= offset && (!found || address > best)) {
        std::string text;
        if (readAt<std::uint32_t>(bytes, at) == 0) {
          const std::uint64_t start = strings + readAt<std::uint32_t>(bytes, at + 4);
          for (std::uint64_t k = start; readAt<char>(bytes, k) != '\0'; ++k) {
            text += readAt<char>(bytes, k);
          }
        } else {
          for (std::uint64_t k = at; k < at + 8 && readAt<char>(bytes, k) != '\0'; ++k) {
            text += readAt<char>(bytes, k);
          }
        }
        // 32-bit x86 names carry a leading underscore of their own.
        if (machine == 0x14C && !text.empty() && text[0] == '_') text.erase(0, 1);
        found = true;
        best = address;
        *name = text;
      }
    }
    i += aux;
  }
  if (found) *from = static_cast<std::uintptr_t>(offset - best);
  return found;
}

#if !defined(_WIN32)

// ---- Natively: the signal handler ---------------------------------------------

FaultRecorder recorder = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void onFault(int signal, siginfo_t* info, void* context) {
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
  Line line;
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

#endif

}  // namespace

#if defined(_WIN32)

void recordFaults(FaultRecorder) {}

void recordException(const void* exceptionPointers, FaultRecorder record) {
  const auto* info = static_cast<const EXCEPTION_POINTERS*>(exceptionPointers);
  const EXCEPTION_RECORD* exception = info->ExceptionRecord;
  const auto instruction = reinterpret_cast<std::uintptr_t>(exception->ExceptionAddress);
  Line line;
  if (exception->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && exception->NumberParameters >= 2) {
    // The first parameter is the access: 0 read, 1 write, 8 execution.
    const ULONG_PTR kind = exception->ExceptionInformation[0];
    line.add(kind == 1 ? "write" : kind == 8 ? "execution" : "read");
    line.addHex(exception->ExceptionInformation[1]);
  } else {
    line.addEmpty();
    line.addEmpty();
  }
  line.addHex(instruction);
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH + 1] = {};
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(instruction), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH) != 0) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const std::uintptr_t offset = instruction - base;
    line.add(narrow(path).c_str());
    line.addHex(offset);
    // The export nearest below the instruction, from the module's own
    // export table as the loader mapped it.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        directory.VirtualAddress != 0 && directory.Size != 0) {
      const auto* exports =
          reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
      const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
      const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
      const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
      const char* best = nullptr;
      DWORD bestAddress = 0;
      for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (ordinals[i] >= exports->NumberOfFunctions) continue;
        const DWORD address = functions[ordinals[i]];
        if (address <= offset && (best == nullptr || address > bestAddress)) {
          best = reinterpret_cast<const char*>(base + names[i]);
          bestAddress = address;
        }
      }
      if (best != nullptr) {
        line.add(best);
        line.addHex(offset - bestAddress);
        line.add("export");
      }
    }
  }
  record(line.text, line.size);
}

#else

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

#endif

std::string describeFaultSite(const std::string& recorded) {
  std::vector<std::string> fields = splitFields(recorded);
  if (fields.size() <= kInstruction || fields[kInstruction].empty()) return "";
  fields.resize(kFields);
  std::string text;
  if (fields[kModule].empty()) {
    text = "at " + fields[kInstruction] + ", in no module";
  } else {
    text = "at " + baseName(fields[kModule]) + "+" + fields[kOffset];
    std::string name = fields[kName];
    std::string from = fields[kNameOffset];
    std::string kind = fields[kNameKind];
    if (kind != "symbol") {
      // The file's own symbols name the function itself, where it has them.
      const std::vector<char> bytes = fileBytes(fields[kModule]);
      const auto offset =
          static_cast<std::uintptr_t>(std::strtoull(fields[kOffset].c_str(), nullptr, 16));
      std::string found;
      std::uintptr_t into = 0;
#if !defined(_WIN32)
      const bool named = symbolFromElfFile(bytes, offset, &found, &into) ||
                         symbolFromPeFile(bytes, offset, &found, &into);
#else
      const bool named = symbolFromPeFile(bytes, offset, &found, &into);
#endif
      if (named) {
        char hex[2 + 2 * sizeof into + 1];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(into));
        name = found;
        from = hex;
        kind = "symbol";
      }
    }
    if (!name.empty()) {
      text += " (" + std::string(kind == "export" ? "nearest export below: " : "") +
              readableName(name) + "+" + from + ")";
    }
  }
  if (!fields[kAccess].empty()) {
    const std::string& access = fields[kAccess];
    text += std::string(access == "write"       ? ", writing"
                        : access == "execution" ? ", executing"
                                                : ", reading") +
            " address " + fields[kAddress];
  }
  return text;
}

}  // namespace kivhost
