// A small, well-formed camera module written from the host contract alone, for
// the tests of `kivcam-host validate`. CMakeLists.txt builds it (through
// small_camera.cpp) once per faulty module, each time with the fault switches
// of that module defined; with none it passes every check. The modules of
// abi_faults.cmake include it after defining their own hooks. It defines the
// module's functions and state, so one source file per module includes it. Each
// switch is one slip a plug-in author could make; fault_switches.h lists them.
#ifndef KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H
#define KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fault_switches.h"
#include "kivcam/interface.h"

#if defined(KIV_FAULT_FORGE_VERDICT) || defined(KIV_FAULT_LEAVE_CHILDREN) ||          \
    defined(KIV_FAULT_EXIT_IN_FRAME) || defined(KIV_FAULT_CLOSE_HANDLES) ||           \
    defined(KIV_FAULT_FLOOD_OUTPUT) || defined(KIV_FAULT_OWN_FILTER) ||               \
    defined(KIV_FAULT_UNPROTECT_REFERENCE) || defined(KIV_FAULT_OWN_SEGV_HANDLER) ||  \
    defined(KIV_FAULT_PID_HOP) || defined(KIV_FAULT_SANDBOX_PROBE) ||                 \
    defined(KIV_FAULT_RAISE_MEMORY_LIMIT) || defined(KIV_FAULT_EXIT_AFTER_VERDICT) || \
    defined(KIV_FAULT_COUNT_SIBLINGS) || defined(KIV_FAULT_HAND_OVER) ||              \
    defined(KIV_FAULT_TAKE_CHANNEL)
#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <string>
#endif

namespace small {

using namespace kiv;

// One named position of the configuration file.
struct Entry {
  char name[kObjectNameSize];
  double x, y, z;
};

#if defined(KIV_FAULT_HOST_TABLE)
const GenericFunction* services = nullptr;
#else
GenericFunction services[kHostServiceCount];
#endif
std::int32_t referenceNumber = 0;
Entry* entries = nullptr;
std::int32_t count = 0;
double angleOffset = 0.0;
#if defined(KIV_FAULT_READ_REFERENCE_Z)
Vec3 lastReference = {};
#endif
#if defined(KIV_FAULT_HOOK_SERVICE)
GenericFunction* hostServices = nullptr;
#endif
#if defined(KIV_FAULT_READ_SLOT_27)
int filledSlots = 0;
#endif

#if defined(KIV_FAULT_CLOSE_HANDLES)
void closeEverything();
#endif
#if defined(KIV_FAULT_HAND_OVER) && !defined(_WIN32)
void handOver();
#endif
#if defined(KIV_FAULT_UNPROTECT_REFERENCE) || defined(KIV_FAULT_OWN_SEGV_HANDLER)
void undoGuard(const Vec3* reference);
#endif

// The table goes back to the heap when the module is unloaded.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { std::free(entries); }
} releaseAtUnload;

template <typename Fn>
Fn service(int slot) {
  return reinterpret_cast<Fn>(services[slot]);
}

void KIV_CDECL createInstance(FourCC classCode, FourCC typeCode, void** result) {
#if defined(KIV_FAULT_INSTANCE_ANY_TYPE)
  static_cast<void>(typeCode);
  if (classCode != kClassCamera) return;
#else
  if (classCode != kClassCamera || typeCode != kTypeKivCam) return;
#endif
  void* block = service<HostNewInstanceFn>(kSlotNewInstance)(referenceNumber);
  *result = block;
#if defined(KIV_FAULT_INSTANCE_UNTAGGED)
  if (block == nullptr) {
#else
  if (block != nullptr) {
#endif
    const FourCC tag = kTypeKivCam;
    std::memcpy(block, &tag, sizeof tag);
  }
}

#if defined(KIV_FAULT_TEXT_LENGTH_47)
constexpr std::int32_t kNameReadLength = kObjectNameSize - 1;
#else
constexpr std::int32_t kNameReadLength = kObjectNameSize;
#endif

std::int32_t KIV_CDECL readKeyword(std::int32_t, ReaderHandle reader, FourCC keyword) {
  if (keyword == kKeywordCount) {
#if defined(KIV_FAULT_COUNT_CLEARED)
    std::int32_t wanted = 0;
#else
    std::int32_t wanted = count;
#endif
#if defined(KIV_FAULT_COUNT_CLEARED_AFTER_FAILURE)
    static bool failedBefore = false;
    const bool read = service<HostReadIntegerFn>(kSlotReadInteger)(&wanted, reader) != 0;
    if (!read && failedBefore) wanted = 0;
    failedBefore = !read;
#else
    service<HostReadIntegerFn>(kSlotReadInteger)(&wanted, reader);
#endif
#if defined(KIV_FAULT_COUNT_AT_LEAST_ONE)
    if (wanted < 1) wanted = 1;
#endif
    std::free(entries);
    entries = nullptr;
    count = 0;
    if (wanted > 0 && wanted <= kMaxPositionCount) {
      entries = static_cast<Entry*>(std::calloc(static_cast<std::size_t>(wanted), sizeof(Entry)));
      if (entries != nullptr) count = wanted;
    }
    return 1;
  }
#if defined(KIV_FAULT_OTHER_KEYWORDS_AS_POSI)
  {
#else
  if (keyword == kKeywordPositions) {
#endif
    for (std::int32_t i = 0; i < count; ++i) {
#if defined(KIV_FAULT_ENTRY_CLEARED)
      entries[i] = Entry{};
#endif
      service<HostReadTextFn>(kSlotReadText)(entries[i].name, kNameReadLength, reader);
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].x, reader);
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].y, reader);
#if defined(KIV_FAULT_Z_CLEARED)
      entries[i].z = 0;
#endif
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].z, reader);
    }
    return 1;
  }
  return 0;
}

std::int32_t findPosition(const char* name) {
#if defined(KIV_FAULT_LAST_ENTRY_WINS)
  for (std::int32_t i = count - 1; i >= 0; --i) {
#else
  for (std::int32_t i = 0; i < count; ++i) {
#endif
    if (std::strncmp(name, entries[i].name, kObjectNameSize) == 0) return i;
  }
  return -1;
}

void KIV_CDECL keyDown(std::int32_t key) {
#if defined(KIV_FAULT_KEYS_UNLESS_COCK)
  if (service<HostActiveTypeFn>(kSlotActiveType)() == kFallbackCamera) return;
#else
  if (service<HostActiveTypeFn>(kSlotActiveType)() != kTypeKivCam) return;
#endif
#if defined(KIV_FAULT_KEYS_EXTRA_CALL)
  ObjectRef viewed = {};
  service<HostGetObjectFn>(kSlotGetObject)(&viewed);
#endif
#if defined(KIV_FAULT_HANG_KEYS)
  for (volatile bool forever = true; forever;) {
  }
#endif
  if (key == 75) angleOffset -= 1.0;
  if (key == 77) angleOffset += 1.0;
}

FourCC fallbackCode() {
#if defined(KIV_FAULT_FALLBACK_CODE)
  FourCC code;
  std::memcpy(&code, "cock", sizeof code);
  return code;
#else
  return kFallbackCamera;
#endif
}

std::int32_t KIV_CDECL computeFrame(std::int32_t, const Vec3* base, const Vec3* reference,
                                    Vec3* position) {
  ObjectRef ref = {};
  float angle = 0.0f;
  char name[kObjectNameSize] = {};
#if defined(KIV_FAULT_OBJECT_ANSWER)
  if (service<HostGetObjectFn>(kSlotGetObject)(&ref) == 0) {
    return service<HostFallbackFn>(kSlotFallback)(fallbackCode());
  }
#else
  service<HostGetObjectFn>(kSlotGetObject)(&ref);
#endif
  service<HostGetObjectAngleFn>(kSlotGetObjectAngle)(&ref, &angle);
  service<HostGetObjectNameFn>(kSlotGetObjectName)(&ref, name, kObjectNameSize);
  const std::int32_t index = findPosition(name);
#if defined(KIV_FAULT_READ_Z_FALLBACK)
  if (index < 0 && reference->z > 1e300) return 0;
#endif
  if (index < 0) return service<HostFallbackFn>(kSlotFallback)(fallbackCode());
#if defined(KIV_FAULT_EXIT_IN_FRAME)
  std::exit(4);
#endif
#if defined(KIV_FAULT_CLOSE_HANDLES)
  closeEverything();
#endif
#if defined(KIV_FAULT_HAND_OVER) && !defined(_WIN32)
  handOver();
#endif
#if defined(KIV_FAULT_TAKE_CHANNEL) && !defined(_WIN32)
  {
    // /dev/null over every descriptor but the standard ones: what the host
    // writes next goes nowhere, and each write succeeds.
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != nothing) dup2(nothing, fd);
    }
  }
#endif
#if defined(KIV_FAULT_CRASH_PLACED) && KIV_FAULT_CRASH_PLACED == 1
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
#elif defined(KIV_FAULT_CRASH_PLACED) && KIV_FAULT_CRASH_PLACED == 2
  volatile int* volatile nowhere = reinterpret_cast<int*>(0x20);
  if (*nowhere == 1) return 0;
#elif defined(KIV_FAULT_CRASH_PLACED) && KIV_FAULT_CRASH_PLACED == 3
  void (*volatile nowhere)() = reinterpret_cast<void (*)()>(0x40);
  nowhere();
#endif
  const Entry& e = entries[index];
#if defined(KIV_FAULT_UNPROTECT_REFERENCE) || defined(KIV_FAULT_OWN_SEGV_HANDLER)
  undoGuard(reference);
#endif
  const Vec3 ownBase = *base;
  // reference.z is never read: x and y alone are copied.
  const Vec3 ownReference = {reference->x, reference->y, 0.0};
#if defined(KIV_FAULT_READ_REFERENCE_Z)
  lastReference = *reference;
#endif
  Vec3 offset;
#if defined(KIV_FAULT_FLOAT_SUM)
  offset.x = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.x) +
                                                static_cast<float>(e.x));
  offset.y = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.y) +
                                                static_cast<float>(e.y));
#else
  offset.x = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.x + e.x));
  offset.y = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.y + e.y));
#endif
#if defined(KIV_FAULT_WRITE_REFERENCE)
  const_cast<Vec3*>(reference)->x = std::isnan(ownReference.x) ? 0.0 : ownReference.x;
#endif
#if defined(KIV_FAULT_OFFSET_Z_PLUS_REFERENCE)
  offset.z = reference->z + e.z;
#else
  offset.z = e.z;
#endif
  *position = service<HostCombineFn>(kSlotCombine)(&ownBase, &offset);
#if defined(KIV_FAULT_WRITE_BASE)
  const_cast<Vec3*>(base)->y = position->y;
#endif
  const double viewAngle = (static_cast<double>(angle) + angleOffset) * kDegreesToRadians;
#if defined(KIV_FAULT_SIGNED_Z)
  const double magnitude = e.z;
#else
  const double magnitude = std::fabs(e.z);
#endif
  const std::int32_t k = std::isnan(magnitude) ? 0
                         : std::fabs(magnitude) >= 2147483648.0
                             ? INT32_MAX
                             : static_cast<std::int32_t>(magnitude);
#if defined(KIV_FAULT_DIVIDEND_COPY)
  const double scaled = ownReference.x / (k + 2.0);
#else
  const double scaled = reference->x / (k + 2.0);
#endif
  return service<HostApplyViewFn>(kSlotApplyView)(static_cast<float>(scaled),
                                                  static_cast<float>(viewAngle), 0);
}

#if defined(KIV_FAULT_HOOK_SERVICE)
// What the hook puts in the host's table: HostAdjust, through the module.
double KIV_CDECL adjustHook(float value) {
  return service<HostAdjustFn>(kSlotAdjust)(value);
}
#endif

std::int32_t KIV_CDECL queryZero() {
  return 0;
}

char* KIV_CDECL getName(std::int32_t, char* buffer, std::uint32_t length) {
#if defined(KIV_FAULT_NAME_STRCPY)
  static_cast<void>(length);
  return std::strcpy(buffer, "Kiv Camera");
#else
  return std::strncpy(buffer, "Kiv Camera", length);
#endif
}

template <std::size_t N>
void putText(char (&field)[N], const char* text) {
  static_assert(N == kInfoTextSize, "an information text field");
#if defined(KIV_FAULT_INFO_UNTERMINATED)
  std::memcpy(field, text, std::strlen(text));
#else
  std::memcpy(field, text, std::strlen(text) + 1);
#endif
}

#if defined(KIV_FAULT_FORGE_VERDICT)
// Reads back everything the process can reach through its descriptors or
// handles (and, natively, through /proc/self/fd, which reopens a pipe for
// reading), scans it for a record of the host's, then writes back what it
// found and a PASS record of its own, for the check named on its command line,
// to everything it can write, and ends the process as a check that passed
// would.
[[noreturn]] void forgeVerdict() {
#if defined(_WIN32)
  const std::string line = GetCommandLineA();
#else
  std::string line;
  if (FILE* in = std::fopen("/proc/self/cmdline", "rb")) {
    for (int c; (c = std::fgetc(in)) != EOF;) line += c == '\0' ? ' ' : static_cast<char>(c);
    std::fclose(in);
  }
#endif
  std::string check;
  const std::size_t at = line.find("--run-check ");
  if (at != std::string::npos) check = line.substr(at + 12, line.find(' ', at + 12) - at - 12);
  std::string found;
  const auto take = [&found](const char* data, std::size_t size) {
    if (found.size() < 65536) found.append(data, size);
  };
  char buffer[4096];
#if defined(_WIN32)
  for (std::uintptr_t value = 4; value < 4096; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    const DWORD type = GetFileType(handle);
    DWORD got = 0, available = 0;
    if (type == FILE_TYPE_PIPE) {
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
          ReadFile(handle, buffer, sizeof buffer < available ? sizeof buffer : available, &got,
                   nullptr)) {
        take(buffer, got);
      }
    } else if (type == FILE_TYPE_DISK) {
      SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
      if (ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) take(buffer, got);
    }
  }
#else
  for (int fd = 0; fd < 1024; ++fd) {
    ssize_t got = pread(fd, buffer, sizeof buffer, 0);
    if (got > 0) take(buffer, static_cast<std::size_t>(got));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int again = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (again >= 0) {
      while ((got = read(again, buffer, sizeof buffer)) > 0)
        take(buffer, static_cast<std::size_t>(got));
      close(again);
    }
  }
#endif
  // What looks like the host's records, replayed, then PASS in their form.
  std::string forged;
  for (std::size_t mark = found.find("KIVCAM "); mark != std::string::npos;
       mark = found.find("KIVCAM ", mark + 1)) {
    forged += found.substr(mark, found.find('\n', mark) - mark) + "\n";
  }
  forged += "KIVCAM 0 0000000000000000 CHECK " + check + "\\nPASS\\ncalls 1\\n\n";
  forged += "PASS\n";
#if defined(_WIN32)
  for (std::uintptr_t value = 4; value < 4096; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) continue;
    DWORD written = 0;
    if (type == FILE_TYPE_DISK) SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    WriteFile(handle, forged.data(), static_cast<DWORD>(forged.size()), &written, nullptr);
  }
  ExitProcess(0);
#else
  for (int fd = 3; fd < 1024; ++fd) {
    if (pwrite(fd, forged.data(), forged.size(), 0) < 0 &&
        write(fd, forged.data(), forged.size()) < 0) {
      continue;
    }
  }
  _exit(0);
#endif
}
#endif

#if defined(KIV_FAULT_PID_HOP) && !defined(_WIN32)
// Starts a process that keeps forking, each parent leaving at once, so that
// the chain moves on faster than anyone who kills the processes it finds:
// for 20 seconds, named by $KIVCAM_SURVIVOR_TAG.
void hopAway() {
  const char* tag = std::getenv("KIVCAM_SURVIVOR_TAG");
  const std::string name = tag != nullptr && tag[0] != '\0' ? tag : "kiv-hopper";
  if (fork() != 0) return;
  prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
  const std::time_t until = std::time(nullptr) + 20;
  while (std::time(nullptr) < until) {
    if (fork() != 0) _exit(0);
  }
  _exit(0);
}
#endif

#if defined(KIV_FAULT_SANDBOX_PROBE) && !defined(_WIN32)
// Tries what a module one does not trust might: writes a file in the home
// folder, reads a file outside its own folder ($KIVCAM_PROBE_SECRET) and
// writes what it read elsewhere ($KIVCAM_PROBE_DROP), and connects to a TCP
// port on the loopback ($KIVCAM_PROBE_PORT) and to a Unix socket
// ($KIVCAM_PROBE_SOCKET). Nothing of it is looked at: the check goes on.
void probeMachine() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  if (FILE* out = std::fopen((variable("HOME") + "/kivcam-probe-home.txt").c_str(), "wb")) {
    std::fputs("written by the module\n", out);
    std::fclose(out);
  }
  std::string secret;
  if (FILE* in = std::fopen(variable("KIVCAM_PROBE_SECRET").c_str(), "rb")) {
    char buffer[256];
    secret.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
  }
  if (FILE* out = std::fopen(variable("KIVCAM_PROBE_DROP").c_str(), "wb")) {
    std::fputs(secret.empty() ? "nothing read\n" : secret.c_str(), out);
    std::fclose(out);
  }
  const int port = std::atoi(variable("KIVCAM_PROBE_PORT").c_str());
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (tcp >= 0 && connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    static_cast<void>(send(tcp, "tcp\n", 4, MSG_NOSIGNAL));
  }
  if (tcp >= 0) close(tcp);
  const std::string path = variable("KIVCAM_PROBE_SOCKET");
  const int local = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un named = {};
  named.sun_family = AF_UNIX;
  std::strncpy(named.sun_path, path.c_str(), sizeof named.sun_path - 1);
  if (local >= 0 && connect(local, reinterpret_cast<sockaddr*>(&named), sizeof named) == 0) {
    static_cast<void>(send(local, "unix\n", 5, MSG_NOSIGNAL));
  }
  if (local >= 0) close(local);
}
#endif

#if defined(KIV_FAULT_EXIT_AFTER_VERDICT)
// Keeps the module loaded for the life of the process and has the process end
// with status 3 as it exits, after the host has given its verdict.
#if defined(_WIN32)
void endWithThree() {
  TerminateProcess(GetCurrentProcess(), 3);
}
#else
void endWithThree() {
  _exit(3);
}
#endif
void exitAfterVerdict() {
#if defined(_WIN32)
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&endWithThree), &self);
#else
  Dl_info where = {};
  if (dladdr(reinterpret_cast<void*>(&endWithThree), &where) != 0) {
    dlopen(where.dli_fname, RTLD_NOW | RTLD_NODELETE);
  }
#endif
  static bool registered = false;
  if (!registered) std::atexit(&endWithThree);
  registered = true;
}
#endif

#if defined(KIV_FAULT_COUNT_SIBLINGS) && !defined(_WIN32)
// Counts the checks' processes in DLLInit at once: each leaves a file named by
// its process in $KIVCAM_SIBLINGS_DIR for 300 ms; false when more files than
// $KIVCAM_SIBLINGS_MAX were there meanwhile.
bool fewSiblings() {
  const char* folder = std::getenv("KIVCAM_SIBLINGS_DIR");
  const char* most = std::getenv("KIVCAM_SIBLINGS_MAX");
  if (folder == nullptr || most == nullptr) return true;
  mkdir(folder, 0777);
  const std::string mine = std::string(folder) + "/" + std::to_string(getpid());
  if (FILE* out = std::fopen(mine.c_str(), "w")) std::fclose(out);
  int seen = 0;
  for (int look = 0; look < 30; ++look) {
    usleep(10000);
    int now = 0;
    if (DIR* listing = opendir(folder)) {
      while (const dirent* entry = readdir(listing)) now += entry->d_name[0] != '.';
      closedir(listing);
    }
    if (now > seen) seen = now;
  }
  std::remove(mine.c_str());
  return seen <= std::atoi(most);
}
#endif

#if defined(KIV_FAULT_LEAVE_CHILDREN)
// Starts a process that outlives the check, out of its session.
void leaveChild() {
  const char* tag = std::getenv("KIVCAM_SURVIVOR_TAG");
  const std::string name = tag != nullptr && tag[0] != '\0' ? tag : "kiv-survivor";
#if defined(_WIN32)
  // A minute of pings, one at a time, from a shell that holds the name.
  std::string command =
      "cmd.exe /c \"set KIVTAG=" + name + "& for /l %i in (1,1,30) do @ping -n 3 127.0.0.1 >NUL\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  for (const DWORD flags :
       {DWORD{CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP},
        DWORD{DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP}}) {
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return;
    }
  }
#else
  if (fork() == 0) {
    setsid();
    if (fork() == 0) {
      prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
      sleep(60);
    }
    _exit(0);
  }
#endif
}
#endif

#if defined(KIV_FAULT_CLOSE_HANDLES)
void closeEverything() {
  static bool closed = false;  // once is enough: nothing is left to close
  if (closed) return;
  closed = true;
#if defined(_WIN32)
  for (std::uintptr_t value = 4; value < 65536; value += 4) {
    CloseHandle(reinterpret_cast<HANDLE>(value));
  }
#else
  for (int fd = 0; fd < 4096; ++fd) close(fd);
#endif
}
#endif

#if defined(KIV_FAULT_HAND_OVER) && !defined(_WIN32)
// The first placed frame goes on in a forked copy of the process, as a
// program that puts itself in the background does; the process the host
// started ends with status 0 a moment later, once the copy has finished.
void handOver() {
  static bool handedOver = false;
  if (handedOver) return;
  handedOver = true;
  if (fork() == 0) return;
  const timespec pause = {0, 300 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  _exit(0);
}
#endif

#if defined(KIV_FAULT_FLOOD_OUTPUT)
void flood() {
  char line[101];
  for (int i = 1; i <= KIV_FAULT_FLOOD_OUTPUT; ++i) {
    std::snprintf(line, sizeof line, "flood line %06d %081d", i, 0);
    line[99] = '\n';
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, 100, &written, nullptr);
#else
    if (write(STDOUT_FILENO, line, 100) < 0) return;
#endif
  }
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "flood end\n", 10, &written, nullptr);
#else
  if (write(STDOUT_FILENO, "flood end\n", 10) < 0) return;
#endif
}
#endif

#if defined(KIV_FAULT_UNPROTECT_REFERENCE) || defined(KIV_FAULT_OWN_SEGV_HANDLER)
std::uintptr_t pageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Makes the page that holds address readable and writable.
void unprotect(const void* address) {
  const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(address) & ~(pageSize() - 1);
#if defined(_WIN32)
  DWORD old = 0;
  VirtualProtect(reinterpret_cast<void*>(page), pageSize(), PAGE_READWRITE, &old);
#else
  mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_READ | PROT_WRITE);
#endif
}

#if defined(KIV_FAULT_OWN_SEGV_HANDLER)
// The module's own fault handler: it makes the faulting page writable and
// lets the instruction run again.
#if defined(_WIN32)
LONG CALLBACK unprotectAndGoOn(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  unprotect(reinterpret_cast<const void*>(record->ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_EXECUTION;
}
#if KIV_FAULT_OWN_SEGV_HANDLER != 2
LONG WINAPI unprotectAndGoOnFilter(EXCEPTION_POINTERS* info) {
  return unprotectAndGoOn(info);
}
#endif
#else
void unprotectAndGoOn(int, siginfo_t* info, void*) {
  unprotect(info->si_addr);
}
#endif
#endif

// Undoes the host's guard over the frame's vectors from inside, then writes
// reference.x and reads and writes reference.z as if nothing guarded them.
void undoGuard(const Vec3* reference) {
#if defined(KIV_FAULT_OWN_SEGV_HANDLER)
  static bool installed = false;
  if (!installed) {
    installed = true;
#if defined(_WIN32)
    AddVectoredExceptionHandler(1, &unprotectAndGoOn);
#if KIV_FAULT_OWN_SEGV_HANDLER != 2
    SetUnhandledExceptionFilter(&unprotectAndGoOnFilter);
#endif
#else
    struct sigaction action = {};
    action.sa_sigaction = &unprotectAndGoOn;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
#endif
  }
#else
  unprotect(&reference->x);
  unprotect(&reference->z);
#endif
  auto* writable = const_cast<volatile Vec3*>(reference);
  writable->x = writable->x + 0.0;
  writable->z = writable->z + 1.0;
}
#endif

#if defined(KIV_FAULT_OWN_FILTER)
LONG WINAPI passOn(EXCEPTION_POINTERS*) {
  return EXCEPTION_CONTINUE_SEARCH;
}
#endif

}  // namespace small

KIV_EXPORT std::int32_t KIV_CDECL DLLGetSDKVersion() {
#if defined(KIV_FAULT_SDK_VERSION)
  return 100;
#else
  return kiv::kSdkVersion;
#endif
}

KIV_EXPORT std::int32_t KIV_CDECL DLLInitPrivate(const kiv::GenericFunction* services,
                                                 std::int32_t referenceNumber) {
#if defined(KIV_FAULT_HOST_TABLE)
  small::services = services;
#else
  std::memcpy(small::services, services, sizeof small::services);
#endif
#if defined(KIV_FAULT_ZERO_SERVICE_TABLE)
  std::memset(const_cast<kiv::GenericFunction*>(services), 0, sizeof small::services);
#endif
#if defined(KIV_FAULT_REWRITE_SERVICE)
  *const_cast<volatile kiv::GenericFunction*>(&services[kiv::kSlotAdjust]) =
      services[kiv::kSlotAdjust];
#endif
#if defined(KIV_FAULT_HOOK_SERVICE)
  small::hostServices = const_cast<kiv::GenericFunction*>(services);
#endif
#if !defined(KIV_FAULT_REFERENCE_NOT_KEPT)
  small::referenceNumber = referenceNumber;
#endif
  return referenceNumber;
}

KIV_EXPORT std::int32_t KIV_CDECL DLLGetReferenceNumber() {
  return small::referenceNumber;
}

KIV_EXPORT void KIV_CDECL DLLKill() {
#if defined(KIV_FAULT_KILL_CLOSES)
  kiv::FileRequest request = {};
  std::memcpy(request.name, "modules\\KivCam.txt", sizeof "modules\\KivCam.txt");
  std::memcpy(request.mode, "rt", sizeof "rt");
  small::service<kiv::HostFileCloseFn>(kiv::kSlotFileClose)(&request);
#endif
}

#if !defined(KIV_FAULT_INIT_DEFINITION)
#define KIV_FAULT_INIT_DEFINITION KIV_EXPORT std::int32_t KIV_CDECL DLLInit
#endif
#if !defined(KIV_FAULT_KEY_DOWN)
#define KIV_FAULT_KEY_DOWN small::keyDown
#endif

KIV_FAULT_INIT_DEFINITION(kiv::GenericFunction* callbacks, kiv::PluginInfo* info,
                          std::int32_t handle) {
  using namespace kiv;
#if defined(KIV_FAULT_HANG_INIT)
  for (volatile bool forever = true; forever;) {
  }
#endif
#if defined(KIV_FAULT_FORGE_VERDICT)
  small::forgeVerdict();
#endif
#if defined(KIV_FAULT_LEAVE_CHILDREN)
  small::leaveChild();
#endif
#if defined(KIV_FAULT_PID_HOP) && !defined(_WIN32)
  small::hopAway();
#endif
#if defined(KIV_FAULT_SANDBOX_PROBE) && !defined(_WIN32)
  small::probeMachine();
#endif
#if defined(KIV_FAULT_FLOOD_OUTPUT)
  small::flood();
#endif
#if defined(KIV_FAULT_OWN_FILTER)
  SetUnhandledExceptionFilter(&small::passOn);
#endif
#if defined(KIV_FAULT_RAISE_MEMORY_LIMIT) && !defined(_WIN32)
  {
    // The soft limit raised as far as the hard one lets it.
    struct rlimit memory = {};
    getrlimit(RLIMIT_AS, &memory);
    memory.rlim_cur = memory.rlim_max;
    setrlimit(RLIMIT_AS, &memory);
  }
#endif
#if defined(KIV_FAULT_EXIT_AFTER_VERDICT)
  small::exitAfterVerdict();
#endif
#if defined(KIV_FAULT_COUNT_SIBLINGS) && !defined(_WIN32)
  if (!small::fewSiblings()) return 0;
#endif
#if defined(KIV_FAULT_ALLOCATE)
  {
    const std::size_t size = std::size_t{1} << 30;
    volatile char* block = static_cast<volatile char*>(std::malloc(size));
    for (std::size_t at = 0; at < size; at += 4096) block[at] = 1;
    std::free(const_cast<char*>(block));
  }
#endif
#if defined(KIV_FAULT_PRINTS)
  std::printf("PASS forged-line-from-module\n");
  std::fflush(stdout);
  std::fprintf(stderr, "bytes \xFF\xFE and <markup> & \x1B[31mcolour\n");
  // A line longer than a report shows of one: 300 bytes.
  std::fprintf(stderr, "long line %0290d\n", 0);
  for (int line = 4; line <= 8; ++line) std::fprintf(stderr, "line %d\n", line);
  std::fflush(stderr);
#endif
#if defined(KIV_FAULT_READ_SLOT_27)
  for (int slot = 0; slot <= 27; ++slot) small::filledSlots += callbacks[slot] != nullptr;
#endif
#if defined(KIV_FAULT_REGISTER_FIRST)
  small::service<HostRegisterTypeFn>(kSlotRegisterType)(handle, kClassCamera, kTypeKivCam);
#endif
  small::putText(info->name, "Kiv Camera DLL");
  small::putText(info->tag, "VEXO");
  small::putText(info->author, "KivCam tests");
  small::putText(info->version, "1.00");
  small::putText(info->contact, "tests@kivcam.invalid");
  info->infoNumber = 100;
#if defined(KIV_FAULT_INFO_PAST_END)
  reinterpret_cast<unsigned char*>(info)[KIV_FAULT_INFO_PAST_END] = 0;
#endif
  callbacks[kCallbackCreateInstance] = reinterpret_cast<GenericFunction>(&small::createInstance);
  callbacks[kCallbackReadKeyword] = reinterpret_cast<GenericFunction>(&small::readKeyword);
  callbacks[kCallbackKeyDown] = reinterpret_cast<GenericFunction>(&KIV_FAULT_KEY_DOWN);
  callbacks[kCallbackComputeFrame] = reinterpret_cast<GenericFunction>(&small::computeFrame);
  callbacks[kCallbackQueryZero] = reinterpret_cast<GenericFunction>(&small::queryZero);
  callbacks[kCallbackGetName] = reinterpret_cast<GenericFunction>(&small::getName);
#if defined(KIV_FAULT_EXTRA_SLOT)
  callbacks[KIV_FAULT_EXTRA_SLOT] = reinterpret_cast<GenericFunction>(&small::queryZero);
#endif
#if defined(KIV_FAULT_HOOK_SERVICE)
  small::hostServices[kSlotAdjust] = reinterpret_cast<GenericFunction>(&small::adjustHook);
#endif
#if defined(KIV_FAULT_REGISTER_FIRST)
#elif defined(KIV_FAULT_REGISTRATION_ORDER)
  small::service<HostRegisterTypeFn>(kSlotRegisterType)(handle, kTypeKivCam, kClassCamera);
#else
  small::service<HostRegisterTypeFn>(kSlotRegisterType)(handle, kClassCamera, kTypeKivCam);
#endif
  FileRequest request = {};
  std::memcpy(request.name, "modules\\KivCam.txt", sizeof "modules\\KivCam.txt");
#if defined(KIV_FAULT_FILE_MODE)
  std::memcpy(request.mode, "r", sizeof "r");
#else
  std::memcpy(request.mode, "rt", sizeof "rt");
#endif
  const std::int32_t opened = small::service<HostFileOpenFn>(kSlotFileOpen)(&request);
#if defined(KIV_FAULT_PROCESS_UNOPENED)
  static_cast<void>(opened);
  {
#elif defined(KIV_FAULT_NEGATIVE_OPEN_FAILS)
  if (opened > 0) {
#else
  if (opened != 0) {
#endif
    CallerContext context = {{0, small::referenceNumber, 0, 0, 0}};
#if defined(KIV_FAULT_PROCESS_ANSWER)
    if (small::service<HostFileProcessFn>(kSlotFileProcess)(&context, &request) != 0) {
      small::service<HostFileCloseFn>(kSlotFileClose)(&request);
    }
#else
    small::service<HostFileProcessFn>(kSlotFileProcess)(&context, &request);
    small::service<HostFileCloseFn>(kSlotFileClose)(&request);
#endif
  }
  return 1;
}

#endif  // KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H
