// What fault_site.cpp shares with the code of each system
// (fault_site_posix.cpp, fault_site_win32.cpp): the recorded line as the
// fault's handler writes it, and the symbols of a module file.
#ifndef KIVCAM_HOST_VALIDATE_FAULT_SITE_SYSTEM_H
#define KIVCAM_HOST_VALIDATE_FAULT_SITE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivhost {

// The recorded line (fault_site.cpp says its fields), written into fixed
// storage: the handler allocates nothing.
struct FaultLine {
  char text[1024];
  std::size_t size = 0;
  void add(const char* field);
  void addHex(std::uintptr_t value);
  void addEmpty();
  // The last field, "memory" when memory had been refused, after empty ones
  // for the fields not known.
  void addMemory(bool refused);
};

// The function nearest below the byte at offset from the image's base,
// from the COFF symbol table a PE file keeps unless it was stripped.
bool symbolFromPeFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                      std::uintptr_t* from);

// The function of the module file's own symbol table that holds the byte at
// offset: natively from an ELF file's tables or a PE file's, on Win32 from a
// PE file's.
bool symbolFromModuleFile(const std::vector<char>& bytes, std::uintptr_t offset, std::string* name,
                          std::uintptr_t* from);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_FAULT_SITE_SYSTEM_H
