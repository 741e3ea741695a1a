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
#include "host/validate/fault_site_system.h"

namespace kivhost {

void FaultLine::add(const char* field) {
  if (size > 0 && size < sizeof text) text[size++] = '\t';
  for (; field != nullptr && *field != '\0' && size < sizeof text; ++field) {
    text[size++] = *field == '\t' || *field == '\n' ? ' ' : *field;
  }
}

void FaultLine::addHex(std::uintptr_t value) {
  char hex[2 + 2 * sizeof value + 1];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(value));
  add(hex);
}

void FaultLine::addEmpty() {
  if (size < sizeof text) text[size++] = '\t';
}

namespace {

// ---- The recorded line -----------------------------------------------------------
// Fields separated by tabs: the access ("read", "write", "execution" or ""),
// the address accessed, the instruction's address, the module's path, the
// instruction's offset in the module, a symbol's name, the instruction's
// offset from it, what the name is ("symbol": the function that holds the
// instruction; "export": the export nearest below it), and "memory" when a
// request for memory had been refused in the call under way (errno ENOMEM
// natively, the thread's last error on Win32: the memory limit reached).
// Addresses and offsets in hex; a field not known is empty.
enum Field {
  kAccess,
  kAddress,
  kInstruction,
  kModule,
  kOffset,
  kName,
  kNameOffset,
  kNameKind,
  kMemory
};
constexpr int kFields = 9;

}  // namespace

void FaultLine::addMemory(bool refused) {
  std::size_t fields = 1;
  for (std::size_t i = 0; i < size; ++i) fields += text[i] == '\t' ? 1 : 0;
  for (; fields < kMemory; ++fields) addEmpty();
  if (refused) add("memory");
}

namespace {

// Keeps empty fields, since a field is known by its position alone: "read\t\t0x10" gives three
// fields, the second one empty. An empty line gives one empty field.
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
  // The demangler allocates its result with malloc, hence free as the deleter. A name that is not
  // a mangled one gives a nonzero status and is returned unchanged below.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) {
    std::string text = demangled.get();
    const std::size_t parameters = text.find('(');
    // A name that begins with "(anonymous namespace)" has its first parenthesis at 0; cutting
    // there would leave nothing, so that text stays whole.
    if (parameters != std::string::npos && parameters > 0) text.resize(parameters);
    return text;
  }
#endif
  return name;
}

// Takes either separator, so a Windows path is shortened in a native build too.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- A module file's own symbols ------------------------------------------------

std::vector<char> fileBytes(const std::string& path) {
  // A file that cannot be opened gives no bytes, which both symbol readers turn down by their size
  // check.
  std::ifstream file(pathOf(path), std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
}

// Reads a value at any offset, aligned or not. A read that would pass the end gives zero, so
// callers can follow offsets found in the file without checking each one. The size is compared
// with what is left after at, because at + sizeof value could wrap around.
template <typename T>
T readAt(const std::vector<char>& bytes, std::uint64_t at) {
  T value{};
  if (at <= bytes.size() && sizeof value <= bytes.size() - at) {
    std::memcpy(&value, bytes.data() + at, sizeof value);
  }
  return value;
}

}  // namespace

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

namespace {}  // namespace

bool faultAfterRefusedMemory(const std::string& recorded) {
  const std::vector<std::string> fields = splitFields(recorded);
  return fields.size() > kMemory && fields[kMemory] == "memory";
}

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
      if (symbolFromModuleFile(bytes, offset, &found, &into)) {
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
