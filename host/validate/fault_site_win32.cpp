// Where a check's child crashed, on Win32: the exception record, the module
// that holds the instruction and the export nearest below it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/text/system_path.h"
#include "host/validate/fault_site.h"
#include "host/validate/fault_site_system.h"

namespace kivhost {

// Installs nothing: on this system a fault reaches recordException through the child's unhandled
// exception filter, so there is no recorder to keep.
void recordFaults(FaultRecorder) {}

void recordException(const void* exceptionPointers, FaultRecorder record) {
  // Read before anything else, since the calls below may set the thread's last error themselves
  // and so hide that memory was refused.
  const DWORD lastError = GetLastError();
  const auto* info = static_cast<const EXCEPTION_POINTERS*>(exceptionPointers);
  const EXCEPTION_RECORD* exception = info->ExceptionRecord;
  const auto instruction = reinterpret_cast<std::uintptr_t>(exception->ExceptionAddress);
  FaultLine line;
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
  // The first flag has the second argument taken as an address inside the module instead of a
  // name; the second leaves the module's reference count alone, so there is nothing to release
  // afterwards.
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(instruction), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH) != 0) {
    // A module handle is the address its image is mapped at, so the difference is an offset from
    // the same base that the export table's addresses count from.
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
    // The directory is read only once both signatures match; a module without exports adds no
    // name.
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        directory.VirtualAddress != 0 && directory.Size != 0) {
      const auto* exports =
          reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
      const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
      const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
      const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
      const char* best = nullptr;
      DWORD bestAddress = 0;
      // Names are sorted by text, not by address, so the whole table is gone through. Name i
      // belongs to functions[ordinals[i]]: with ordinals[2] equal to 5, the third name stands for
      // functions[5].
      for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (ordinals[i] >= exports->NumberOfFunctions) continue;
        const DWORD address = functions[ordinals[i]];
        // With exports at 0x1000 and 0x1400 and an offset of 0x1429, the second wins and is
        // recorded with 0x29.
        if (address <= offset && (best == nullptr || address > bestAddress)) {
          best = reinterpret_cast<const char*>(base + names[i]);
          bestAddress = address;
        }
      }
      if (best != nullptr) {
        line.add(best);
        line.addHex(offset - bestAddress);
        // Unlike "symbol", this kind has describeFaultSite look in the module file's own symbols
        // first and fall back on the export.
        line.add("export");
      }
    }
  }
  line.addMemory(lastError == ERROR_NOT_ENOUGH_MEMORY || lastError == ERROR_OUTOFMEMORY ||
                 lastError == ERROR_COMMITMENT_LIMIT);
  record(line.text, line.size);
}

bool symbolFromModuleFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                          std::uintptr_t* from) {
  return symbolFromPeFile(bytes, offset, name, from);
}

void clearRefusedMemory() {
  SetLastError(0);
}

}  // namespace kivhost
