/* A test host in the binary interface of a host built with Microsoft's
 * compiler: compiled by clang for i686-pc-windows-msvc, linked by lld-link
 * against kernel32 alone, with no C runtime and an entry point of its own.
 *
 * It loads KivCam.dll (beside the program, or the path given as the only
 * argument), hands it a 527-slot service table of its own, drives
 * registration, the configuration intake, instances, the display name, placed
 * and fallback frames and the keys through the exports and callbacks, and
 * compares every value that crosses the boundary bit for bit with what the
 * host contract gives. A Vec3 comes back from HostCombine by value (through
 * the hidden return pointer), HostAdjust answers a double (in st(0)) and the
 * module hands floats to HostAdjust and HostApplyView: this program sees them
 * as a host of that compiler sees them.
 *
 * Prints one line per failed expectation and a closing count; the exit status
 * is 0 when every expectation held, 1 otherwise, 2 when the module cannot be
 * loaded. */

#include "host_support.h"

/* ---- The host interface, as this host declares it --------------------------- */

#define FOURCC(a, b, c, d) \
  (((uint32)(a) << 24) | ((uint32)(b) << 16) | ((uint32)(c) << 8) | (uint32)(d))
#define kCame FOURCC('c', 'a', 'm', 'e')
#define kKivc FOURCC('k', 'i', 'v', 'c')
#define kNum FOURCC('n', 'u', 'm', '_')
#define kPosi FOURCC('p', 'o', 's', 'i')
#define kCock FOURCC('c', 'o', 'c', 'k')
#define kOther FOURCC('a', 'b', 'c', 'd')

typedef struct {
  double x, y, z;
} Vec3;
typedef struct {
  char name[128], tag[128], author[128], version[128], contact[128];
  int32 infoNumber;
} PluginInfo;
typedef struct {
  char name[64];
  char mode[8];
} FileRequest;
typedef struct {
  int32 words[5];
} CallerContext;
typedef struct {
  unsigned char bytes[12];
} ObjectRef;
typedef void (*Function)(void);

typedef int32(__cdecl* GetSdkVersionFn)(void);
typedef int32(__cdecl* InitPrivateFn)(Function* services, int32 referenceNumber);
typedef int32(__cdecl* InitFn)(Function* callbacks, PluginInfo* info, int32 handle);
typedef void(__cdecl* KillFn)(void);
typedef int32(__cdecl* GetReferenceNumberFn)(void);
typedef void(__cdecl* CreateInstanceFn)(fourcc classCode, fourcc typeCode, void** result);
typedef int32(__cdecl* ReadKeywordFn)(int32 ignored, int32 reader, fourcc keyword);
typedef void(__cdecl* KeyDownFn)(int32 key);
typedef int32(__cdecl* ComputeFrameFn)(int32 ignored, const Vec3* base, const Vec3* reference,
                                       Vec3* position);
typedef int32(__cdecl* QueryZeroFn)(void);
typedef char*(__cdecl* GetNameFn)(int32 ignored, char* buffer, uint32 length);

#define kServiceSlots 527
#define kCallbackSlots 32
#define kReferenceNumber 7
#define kHandle 0x1234
#define kFallbackAnswer 0x4642
#define kApplyViewAnswer 0x5A5A

static Function services[kServiceSlots];
static Function callbacks[kCallbackSlots];
static PluginInfo info;

/* ---- What reached the host ----------------------------------------------------- */

static int trapCalls = 0;
static int newInstanceCalls = 0;
static int32 newInstanceReference = 0;
static uint32 instanceBlock[4];
static int registerCalls = 0;
static int32 registeredHandle = 0;
static fourcc registeredClass = 0, registeredType = 0;
static int openCalls = 0, processCalls = 0, closeCalls = 0;
static FileRequest openedRequest, processedRequest, closedRequest;
static CallerContext processedContext;
static int32 keywordAnswers[3];
static int adjustCalls = 0;
static float adjustArguments[2];
static double adjustAnswers[2];
static int combineCalls = 0;
static const Vec3* combineBaseAddress = 0;
static Vec3 combineBase, combineOffset, combineAnswer;
static int fallbackCalls = 0;
static fourcc fallbackCode = 0;
static int applyCalls = 0;
static float applyScaled = 0, applyAngle = 0;
static int32 applyReserved = -1;
static int activeTypeCalls = 0;
static fourcc activeType = kKivc;

static void clearFrameRecords(void) {
  adjustCalls = combineCalls = fallbackCalls = applyCalls = 0;
}

/* ---- The configuration, as typed values the readers hand out ----------------- */

typedef struct {
  char kind; /* 'i' integer, 'r' real, 't' text */
  int32 integer;
  double real;
  const char* text;
} Value;

typedef struct {
  const char* name;
  double x, y, z;
} Entry;

/* Halfway's x and y, added to a reference of 1.0 and 0.5, make sums just above
 * halfway between two floats (1 + 2^-24 + 2^-60, 0.5 + 2^-25 + 2^-61): rounded
 * to a double first, as the contract has it, they fall on the halfway point
 * and go down to even (1 and 0.5); rounded once to 24 bits, as the x87 unit
 * at that precision does, they go up. */
static const Entry kEntries[] = {{"Blue", 9.0, 9.0, 9.0},
                                 {"Red Car", 0.1, 1.2, -3.7},
                                 {"Keyed", 0.0, 0.0, 0.5},
                                 {"Halfway", 0x1p-24 + 0x1p-60, 0x1p-25 + 0x1p-61, -3.7}};
#define kEntryCount 4

static Value values[1 + 4 * kEntryCount];
static int valueCount = 0, nextValue = 0;
static int32 currentReader = 0;

static void loadCountEntry(void) {
  valueCount = nextValue = 0;
  values[valueCount].kind = 'i';
  values[valueCount++].integer = kEntryCount;
}

static void loadPositionsEntry(void) {
  valueCount = nextValue = 0;
  for (int i = 0; i < kEntryCount; ++i) {
    values[valueCount].kind = 't';
    values[valueCount++].text = kEntries[i].name;
    values[valueCount].kind = 'r';
    values[valueCount++].real = kEntries[i].x;
    values[valueCount].kind = 'r';
    values[valueCount++].real = kEntries[i].y;
    values[valueCount].kind = 'r';
    values[valueCount++].real = kEntries[i].z;
  }
}

/* The next value, when the reader is the one being delivered and the value is
 * of that kind; a read of the wrong kind still consumes it. */
static const Value* nextOf(int32 reader, char kind) {
  if (reader != currentReader || nextValue >= valueCount) return 0;
  const Value* value = &values[nextValue++];
  return value->kind == kind ? value : 0;
}

/* ---- Services -------------------------------------------------------------------- */

static int32 __cdecl trap(void) {
  ++trapCalls;
  return 0;
}

static void* __cdecl newInstance(int32 referenceNumber) {
  ++newInstanceCalls;
  newInstanceReference = referenceNumber;
  instanceBlock[0] = 0xCCCCCCCCu;
  return instanceBlock;
}

static int32 __cdecl registerType(int32 handle, fourcc classCode, fourcc typeCode) {
  ++registerCalls;
  registeredHandle = handle;
  registeredClass = classCode;
  registeredType = typeCode;
  return 1;
}

static int32 __cdecl fileOpen(FileRequest* request) {
  ++openCalls;
  openedRequest = *request;
  return 1;
}

static int32 __cdecl fileClose(FileRequest* request) {
  ++closeCalls;
  closedRequest = *request;
  return 1;
}

static int32 __cdecl fileProcess(CallerContext* context, FileRequest* request) {
  ReadKeywordFn readKeyword = (ReadKeywordFn)callbacks[8];
  ++processCalls;
  processedRequest = *request;
  if (context != 0) processedContext = *context;
  loadCountEntry();
  currentReader = 0x52440001;
  keywordAnswers[0] = readKeyword(0, currentReader, kNum);
  loadPositionsEntry();
  currentReader = 0x52440002;
  keywordAnswers[1] = readKeyword(0, currentReader, kPosi);
  valueCount = nextValue = 0;
  currentReader = 0x52440003;
  keywordAnswers[2] = readKeyword(0, currentReader, kOther);
  currentReader = 0;
  return 1;
}

static int32 __cdecl readInteger(int32* destination, int32 reader) {
  const Value* value = nextOf(reader, 'i');
  if (value == 0) return 0;
  *destination = value->integer;
  return 1;
}

static int32 __cdecl readReal(double* destination, int32 reader) {
  const Value* value = nextOf(reader, 'r');
  if (value == 0) return 0;
  *destination = value->real;
  return 1;
}

static int32 __cdecl readText(char* destination, int32 length, int32 reader) {
  const Value* value = nextOf(reader, 't');
  if (value == 0 || length <= 0) return 0;
  unsigned int size = textLength(value->text);
  if (size > (unsigned int)length - 1) size = (unsigned int)length - 1;
  memcpy(destination, value->text, size);
  destination[size] = '\0';
  return 1;
}

static const ObjectRef kObject = {{'o', 'b', 'j', 1}};
static const char* objectName = "";
static float objectAngle = 0.0f;

static int32 __cdecl getObject(ObjectRef* ref) {
  *ref = kObject;
  return 1;
}

static int32 __cdecl getObjectAngle(ObjectRef* ref, float* degrees) {
  expectTrue("HostGetObjectAngle gets the ObjectRef HostGetObject filled",
             sameBytes(ref, &kObject, sizeof kObject));
  *degrees = objectAngle;
  return 1;
}

static int32 __cdecl getObjectName(ObjectRef* ref, char* destination, int32 length) {
  expectTrue("HostGetObjectName gets the ObjectRef HostGetObject filled",
             sameBytes(ref, &kObject, sizeof kObject));
  expectInt("HostGetObjectName length", 48, length);
  unsigned int size = textLength(objectName);
  memcpy(destination, objectName, size + 1);
  return 1;
}

/* Answers a double no float holds, so that a module that rounded the answer
 * would show. */
static double __cdecl adjust(float value) {
  const double answer = (double)value + 1.0 / 3.0;
  if (adjustCalls < 2) {
    adjustArguments[adjustCalls] = value;
    adjustAnswers[adjustCalls] = answer;
  }
  ++adjustCalls;
  return answer;
}

static Vec3 __cdecl combine(const Vec3* base, const Vec3* offset) {
  Vec3 answer;
  ++combineCalls;
  combineBaseAddress = base;
  combineBase = *base;
  combineOffset = *offset;
  answer.x = base->x + offset->x;
  answer.y = base->y + offset->y;
  answer.z = base->z + offset->z;
  combineAnswer = answer;
  return answer;
}

static int32 __cdecl fallback(fourcc code) {
  ++fallbackCalls;
  fallbackCode = code;
  return kFallbackAnswer;
}

static fourcc __cdecl getActiveType(void) {
  ++activeTypeCalls;
  return activeType;
}

static int32 __cdecl applyView(float scaled, float viewAngle, int32 reserved) {
  ++applyCalls;
  applyScaled = scaled;
  applyAngle = viewAngle;
  applyReserved = reserved;
  return kApplyViewAnswer;
}

static void fillServices(void) {
  for (int slot = 0; slot < kServiceSlots; ++slot) services[slot] = (Function)trap;
  services[0] = (Function)newInstance;
  services[5] = (Function)registerType;
  services[29] = (Function)fileOpen;
  services[30] = (Function)fileClose;
  services[34] = (Function)fileProcess;
  services[37] = (Function)readInteger;
  services[40] = (Function)readReal;
  services[41] = (Function)readText;
  services[115] = (Function)getObject;
  services[144] = (Function)getObjectName;
  services[210] = (Function)adjust;
  services[215] = (Function)combine;
  services[217] = (Function)fallback;
  services[218] = (Function)getActiveType;
  services[227] = (Function)applyView;
  services[280] = (Function)getObjectAngle;
}

/* ---- The contract's arithmetic ----------------------------------------------- */

static const double kDegToRad = 3.1415926 / 180.0;

static double magnitude(double value) {
  return value < 0 ? -value : value;
}

/* The x87 control word with 24-bit precision (and every exception masked). */
#define kX87Single 0x007F

/* One placed frame of entry e: drives CamComputeFrame and checks every value
 * that crossed to the host against what the contract computes. With a
 * controlWord other than 0 the x87 unit has that control word for the call
 * (the services run under it too, as in a host whose process has it); the
 * host's own arithmetic below runs with its own. */
static void checkPlacedFrame(const char* name, const Entry* e, float angle, double angleOffset,
                             const Vec3* base, const Vec3* reference, unsigned short controlWord) {
  ComputeFrameFn computeFrame = (ComputeFrameFn)callbacks[24];
  Vec3 position = {-1.0, -1.0, -1.0};
  unsigned short hostControl = 0;
  objectName = name;
  objectAngle = angle;
  clearFrameRecords();
  __asm__ volatile("fnstcw %0" : "=m"(hostControl));
  if (controlWord != 0) __asm__ volatile("fldcw %0" : : "m"(controlWord));
  const int32 answer = computeFrame(0, base, reference, &position);
  __asm__ volatile("fldcw %0" : : "m"(hostControl));
  expectInt("CamComputeFrame answers HostApplyView's answer", kApplyViewAnswer, answer);
  if (!expectInt("HostAdjust calls of a placed frame", 2, adjustCalls) ||
      !expectInt("HostCombine calls of a placed frame", 1, combineCalls) ||
      !expectInt("HostApplyView calls of a placed frame", 1, applyCalls)) {
    return;
  }
  expectInt("HostFallback calls of a placed frame", 0, fallbackCalls);
  expectFloat("HostAdjust's first argument (x sum as a float)", (float)(reference->x + e->x),
              adjustArguments[0]);
  expectFloat("HostAdjust's second argument (y sum as a float)", (float)(reference->y + e->y),
              adjustArguments[1]);
  expectTrue("HostCombine's base is the module's own copy", combineBaseAddress != base);
  expectDouble("HostCombine base.x", base->x, combineBase.x);
  expectDouble("HostCombine base.y", base->y, combineBase.y);
  expectDouble("HostCombine base.z", base->z, combineBase.z);
  expectDouble("HostCombine offset.x (HostAdjust's double)", adjustAnswers[0], combineOffset.x);
  expectDouble("HostCombine offset.y (HostAdjust's double)", adjustAnswers[1], combineOffset.y);
  expectDouble("HostCombine offset.z (the entry's z)", e->z, combineOffset.z);
  expectDouble("position.x (HostCombine's Vec3)", combineAnswer.x, position.x);
  expectDouble("position.y (HostCombine's Vec3)", combineAnswer.y, position.y);
  expectDouble("position.z (HostCombine's Vec3)", combineAnswer.z, position.z);
  const int32 k = (int32)magnitude(e->z);
  expectFloat("HostApplyView scaled", (float)(reference->x / (k + 2.0)), applyScaled);
  expectFloat("HostApplyView view angle", (float)(((double)angle + angleOffset) * kDegToRad),
              applyAngle);
  expectInt("HostApplyView third argument", 0, applyReserved);
}

/* ---- Driving the module ----------------------------------------------------------- */

static const char* moduleArgument(void) {
  char* command = GetCommandLineA();
  if (*command == '"') {
    ++command;
    while (*command != '\0' && *command != '"') ++command;
    if (*command == '"') ++command;
  } else {
    while (*command != '\0' && *command != ' ' && *command != '\t') ++command;
  }
  while (*command == ' ' || *command == '\t') ++command;
  if (*command == '\0') return "KivCam.dll";
  if (*command == '"') {
    char* end = ++command;
    while (*end != '\0' && *end != '"') ++end;
    *end = '\0';
  }
  return command;
}

static void* findExport(void* module, const char* name) {
  void* address = GetProcAddress(module, name);
  ++expectations;
  if (address == 0) {
    startFailure();
    put("the module does not export ");
    put(name);
    endLine();
  }
  return address;
}

static void checkInitialisation(void* module) {
  GetSdkVersionFn getSdkVersion = (GetSdkVersionFn)findExport(module, "DLLGetSDKVersion");
  InitPrivateFn initPrivate = (InitPrivateFn)findExport(module, "DLLInitPrivate");
  InitFn init = (InitFn)findExport(module, "DLLInit");
  GetReferenceNumberFn getReferenceNumber =
      (GetReferenceNumberFn)findExport(module, "DLLGetReferenceNumber");
  if (!getSdkVersion || !initPrivate || !init || !getReferenceNumber) return;
  expectInt("DLLGetSDKVersion before initialisation", 200, getSdkVersion());
  expectInt("DLLGetReferenceNumber before DLLInitPrivate", 0, getReferenceNumber());
  fillServices();
  expectInt("DLLInitPrivate's answer", kReferenceNumber, initPrivate(services, kReferenceNumber));
  expectInt("DLLGetReferenceNumber after DLLInitPrivate", kReferenceNumber, getReferenceNumber());

  memset(callbacks, 0xA5, sizeof callbacks);
  memset(&info, 0xA5, sizeof info);
  expectInt("DLLInit's answer", 1, init(callbacks, &info, kHandle));
  expectInt("DLLGetSDKVersion after initialisation", 200, getSdkVersion());
  expectText("PluginInfo.name", "Kiv Camera DLL", info.name, sizeof info.name);
  expectText("PluginInfo.tag", "VEXO", info.tag, sizeof info.tag);
  expectText("PluginInfo.version", "1.00", info.version, sizeof info.version);
  expectInt("PluginInfo.infoNumber", 100, info.infoNumber);
  for (int slot = 0; slot < kCallbackSlots; ++slot) {
    const int written =
        slot == 4 || slot == 8 || slot == 17 || slot == 24 || slot == 25 || slot == 26;
    Function canary;
    memset(&canary, 0xA5, sizeof canary);
    ++expectations;
    if ((callbacks[slot] != canary) != written) {
      startFailure();
      put("callback slot ");
      putInt(slot);
      put(written ? " not written by DLLInit" : " overwritten by DLLInit");
      endLine();
    }
  }

  expectInt("HostRegisterType calls", 1, registerCalls);
  expectInt("HostRegisterType handle", kHandle, registeredHandle);
  expectInt("HostRegisterType class", (int32)kCame, (int32)registeredClass);
  expectInt("HostRegisterType type", (int32)kKivc, (int32)registeredType);
  expectInt("HostFileOpen calls", 1, openCalls);
  expectInt("HostFileProcess calls", 1, processCalls);
  expectInt("HostFileClose calls", 1, closeCalls);
  expectText("FileRequest.name", "modules\\KivCam.txt", openedRequest.name,
             sizeof openedRequest.name);
  expectText("FileRequest.mode", "rt", openedRequest.mode, sizeof openedRequest.mode);
  expectTrue("HostFileProcess gets the request HostFileOpen got",
             sameBytes(&openedRequest, &processedRequest, sizeof openedRequest));
  expectTrue("HostFileClose gets the request HostFileOpen got",
             sameBytes(&openedRequest, &closedRequest, sizeof openedRequest));
  static const CallerContext kContext = {{0, kReferenceNumber, 0, 0, 0}};
  expectTrue("CallerContext {0, reference number, 0, 0, 0}",
             sameBytes(&kContext, &processedContext, sizeof kContext));
  expectInt("CamReadKeyword takes num_", 1, keywordAnswers[0]);
  expectInt("CamReadKeyword takes posi", 1, keywordAnswers[1]);
  expectInt("CamReadKeyword declines another keyword", 0, keywordAnswers[2]);
}

static void checkRegistrationCallbacks(void) {
  CreateInstanceFn createInstance = (CreateInstanceFn)callbacks[4];
  QueryZeroFn queryZero = (QueryZeroFn)callbacks[25];
  GetNameFn getName = (GetNameFn)callbacks[26];

  void* result = (void*)0x0BADF00D;
  createInstance(kCame, kCock, &result);
  expectInt("CamCreateInstance for came/cock calls no service", 0, newInstanceCalls);
  expectTrue("CamCreateInstance for came/cock leaves *result", result == (void*)0x0BADF00D);
  createInstance(kCame, kKivc, &result);
  expectInt("HostNewInstance calls for came/kivc", 1, newInstanceCalls);
  expectInt("HostNewInstance's reference number", kReferenceNumber, newInstanceReference);
  expectTrue("*result is the instance block", result == (void*)instanceBlock);
  expectInt("the block's tag", (int32)kKivc, (int32)instanceBlock[0]);

  expectInt("CamQueryZero", 0, queryZero());

  char name[20];
  memset(name, 'x', sizeof name);
  expectTrue("CamGetName answers its buffer", getName(0, name, 16) == name);
  expectTrue("CamGetName(16): \"Kiv Camera\" and six NULs",
             sameBytes(name, "Kiv Camera\0\0\0\0\0\0xxxx", sizeof name));
  memset(name, 'x', sizeof name);
  getName(0, name, 4);
  expectTrue("CamGetName(4): \"Kiv \" and nothing more", sameBytes(name, "Kiv xxxx", 8));
}

static void checkFrames(void) {
  ComputeFrameFn computeFrame = (ComputeFrameFn)callbacks[24];
  KeyDownFn keyDown = (KeyDownFn)callbacks[17];
  const Vec3 base = {10.25, -20.5, 30.125};
  const Vec3 reference = {0.3, 0.7, 99.0};

  checkPlacedFrame("Red Car", &kEntries[1], 90.0f, 0.0, &base, &reference, 0);
  expectTrue("the view angle comes from 3.1415926, not full-precision pi",
             floatBits(applyAngle) != floatBits((float)1.5707963267948966));

  /* Sums just above halfway between two floats (kEntries), with the host's
   * own x87 precision and then with the x87 unit at 24-bit precision, as a
   * graphics library may leave a whole process: a module that computes in
   * SSE2 hands over the same values both times, one that computes in the x87
   * unit rounds the sums up at 24 bits. */
  const Vec3 halfwayReference = {1.0, 0.5, 99.0};
  expectTrue("Halfway's sums round down to even through a double",
             (float)(halfwayReference.x + kEntries[3].x) == 1.0f &&
                 (float)(halfwayReference.y + kEntries[3].y) == 0.5f);
  checkPlacedFrame("Halfway", &kEntries[3], 30.0f, 0.0, &base, &halfwayReference, 0);
  failureContext = "with the x87 unit at 24-bit precision: ";
  checkPlacedFrame("Halfway", &kEntries[3], 30.0f, 0.0, &base, &halfwayReference, kX87Single);
  failureContext = "";

  Vec3 position = {-7.5, -8.5, -9.5};
  objectName = "Nobody";
  clearFrameRecords();
  expectInt("CamComputeFrame for an object without an entry answers HostFallback's answer",
            kFallbackAnswer, computeFrame(0, &base, &reference, &position));
  expectInt("HostFallback calls", 1, fallbackCalls);
  expectInt("HostFallback's code", (int32)kCock, (int32)fallbackCode);
  expectInt("HostAdjust calls of a fallback frame", 0, adjustCalls);
  expectTrue("a fallback frame leaves the position",
             position.x == -7.5 && position.y == -8.5 && position.z == -9.5);

  const Vec3 zero = {0.0, 0.0, 0.0};
  keyDown(77);
  keyDown(77);
  activeType = kCock;
  keyDown(75); /* another camera type is active: no turn */
  activeType = kKivc;
  keyDown(75);
  keyDown(72);
  expectInt("HostActiveType asks, one per key", 5, activeTypeCalls);
  checkPlacedFrame("Keyed", &kEntries[2], 0.0f, 1.0, &zero, &reference, 0);
}

__declspec(noreturn) void __cdecl hostMain(void) {
  const char* path = moduleArgument();
  void* module = LoadLibraryA(path);
  if (module == 0) {
    put("msvc-host: cannot load ");
    put(path);
    endLine();
    ExitProcess(2);
  }
  checkInitialisation(module);
  if (failures == 0) {
    checkRegistrationCallbacks();
    checkFrames();
  }
  KillFn kill = (KillFn)findExport(module, "DLLKill");
  if (kill) kill();
  expectInt("calls to service slots outside the contract", 0, trapCalls);
  FreeLibrary(module);
  put("msvc-host: ");
  put(path);
  put(": ");
  putInt(expectations);
  put(" expectations, ");
  putInt(failures);
  put(" failed");
  endLine();
  ExitProcess(failures == 0 ? 0 : 1);
}
