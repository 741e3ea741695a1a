// Where a check's child crashed, as the report says it: the recorded fields
// turned into words, and the symbol or export found for an instruction in a
// real module (natively from the module file's symbols, on Win32 from its
// export table as the loader mapped it).
#include "host/validate/fault_site.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/test_support.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/text/system_path.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace kivtest {
namespace {

std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(FaultSite, RecordedFieldsAsTheReportSaysThem) {
  struct Case {
    const char* recorded;
    const char* described;
  };
  const Case cases[] = {
      {"write\t0x0\t0x7f0000001439\t/m/broken.so\t0x1439\t"
       "_ZN5small12computeFrameEiPKN3kiv4Vec3ES3_PS1_\t0xb9\tsymbol",
       "at broken.so+0x1439 (small::computeFrame+0xb9), writing address 0x0"},
      {"read\t0x20\t0x10001439\tC:\\mods\\Cam.dll\t0x1439\tDLLInit\t0x20\texport",
       "at Cam.dll+0x1439 (nearest export below: DLLInit+0x20), reading address 0x20"},
      {"execution\t0x40\t0x40", "at 0x40, in no module, executing address 0x40"},
      // An illegal instruction: no access, a C name kept as it is.
      {"\t\t0x1010\t/m/broken.so\t0x1010\tcomputeFrame\t0x10\tsymbol",
       "at broken.so+0x1010 (computeFrame+0x10)"},
      // A module without a symbol for the instruction (and no such file).
      {"read\t0x8\t0x2000\t/nonexistent/m.so\t0x2000", "at m.so+0x2000, reading address 0x8"},
      {"", ""},
      {"write\t0x0\t", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivhost::describeFaultSite(c.recorded), c.described) << c.recorded;
  }
}

#if defined(_WIN32)

std::string recorded;
void keep(const char* line, std::size_t size) {
  recorded.assign(line, size);
}

// An execution fault 4 bytes into DLLInit, as the exception filter is told
// of it: the module's base from the loader, DLLInit from its export table.
TEST(FaultSite, ExceptionNamesTheModuleAndTheNearestExport) {
  HMODULE module = LoadLibraryW(kivhost::widen(modulePath()).c_str());
  ASSERT_NE(module, nullptr);
  const auto init = reinterpret_cast<std::uintptr_t>(GetProcAddress(module, "DLLInit"));
  ASSERT_NE(init, 0u);
  EXCEPTION_RECORD exception = {};
  exception.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  exception.ExceptionAddress = reinterpret_cast<void*>(init + 4);
  exception.NumberParameters = 2;
  exception.ExceptionInformation[0] = 8;
  exception.ExceptionInformation[1] = 0x1234;
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&exception, &context};
  kivhost::recordException(&pointers, &keep);
  const std::uintptr_t offset = init + 4 - reinterpret_cast<std::uintptr_t>(module);
  EXPECT_EQ(kivhost::describeFaultSite(recorded),
            "at KivCam.dll+" + hex(offset) +
                " (nearest export below: DLLInit+0x4), executing address 0x1234");
  FreeLibrary(module);
}

#else

// An instruction 4 bytes into DLLInit, recorded without a symbol (as for a
// function the module does not export): the module file's symbols name it.
TEST(FaultSite, ModuleFileNamesTheFunctionThatHoldsTheInstruction) {
  void* module = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* const symbol = dlsym(module, "DLLInit");
  ASSERT_NE(symbol, nullptr);
  const auto init = reinterpret_cast<std::uintptr_t>(symbol);
  Dl_info where = {};
  ASSERT_NE(dladdr(symbol, &where), 0);
  const std::uintptr_t offset = init + 4 - reinterpret_cast<std::uintptr_t>(where.dli_fbase);
  const std::string recorded =
      "read\t0x10\t" + hex(init + 4) + "\t" + where.dli_fname + "\t" + hex(offset);
  EXPECT_EQ(kivhost::describeFaultSite(recorded),
            "at KivCam.so+" + hex(offset) + " (DLLInit+0x4), reading address 0x10");
  dlclose(module);
}

// The function's last byte is inside it; the byte one past its end is not
// (whatever lies there, it is not DLLInit+size).
TEST(FaultSite, ABytePastAFunctionsEndIsNotInsideIt) {
  void* module = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* const symbol = dlsym(module, "DLLInit");
  ASSERT_NE(symbol, nullptr);
  Dl_info where = {};
  void* entry = nullptr;
  ASSERT_NE(dladdr1(symbol, &where, &entry, RTLD_DL_SYMENT), 0);
  const std::uintptr_t size = static_cast<const ElfW(Sym)*>(entry)->st_size;
  ASSERT_GT(size, 1u);
  const auto init = reinterpret_cast<std::uintptr_t>(symbol);
  const auto base = reinterpret_cast<std::uintptr_t>(where.dli_fbase);
  const auto described = [&](std::uintptr_t at) {
    return kivhost::describeFaultSite("read\t0x10\t" + hex(at) + "\t" + where.dli_fname + "\t" +
                                      hex(at - base));
  };
  EXPECT_NE(described(init + size - 1).find("(DLLInit+" + hex(size - 1) + ")"), std::string::npos);
  EXPECT_EQ(described(init + size).find("DLLInit+" + hex(size)), std::string::npos)
      << described(init + size);
  dlclose(module);
}

#endif

}  // namespace
}  // namespace kivtest
