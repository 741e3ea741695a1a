#include "contract.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi_checks.h"

namespace kivhost {

using kiv::FourCC;
using kiv::Vec3;

// ---- Printable forms -------------------------------------------------------------

std::string describeCode(std::uint32_t code) {
  // The text needs 11 bytes: "0x", eight digits and the NUL. The cases of the letters and the zero
  // padding keep codes of 32 bits equally wide, so that two of them compare by eye.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return "\"" + fourCCText(code) + "\" (" + hex + ")";
}

// Seventeen significant digits tell any two doubles apart and read back as the same double.
// configText() relies on this: 0.1 goes into the file as 0.10000000000000001, and the bit
// comparisons of the placement checks can then use the value they started from.
std::string describeReal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Bytes are read as unsigned, since a negative char shifted right would index before the start of
// kHex. The high half comes first, so 0x2A prints as "2A"; a size of 0 gives an empty text.
std::string describeBytes(const void* data, std::size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text += ' ';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

// Lists the recorded calls in the order they were made, for the "seen" side of a verdict. A slot
// for which serviceName() has an empty text is shown by its number, and an empty record gives
// words instead of a blank.
std::string describeCalls(const StandInHost& host) {
  std::string text;
  for (const ServiceCall& call : host.calls()) {
    if (!text.empty()) text += ", ";
    const char* name = serviceName(call.slot);
    text += name[0] != '\0' ? std::string(name) : "slot " + std::to_string(call.slot);
  }
  return text.empty() ? "no service calls" : text;
}

// ---- Verdict ----------------------------------------------------------------------

void Verdict::fail(const std::string& expected, const std::string& seen) {
  // The first failure stays and later ones are dropped, so a check can go on after a mismatch
  // without losing the finding that may have caused the rest.
  if (!outcome_.passed) return;
  outcome_.passed = false;
  outcome_.expected = expected;
  outcome_.seen = seen;
}

// The answer is this one condition, not the state of the whole verdict: it is true for a condition
// that holds even after an earlier failure. Checks use it to guard steps that would make no sense
// otherwise, such as indexing into a list of calls whose length was just compared.
bool Verdict::holds(const std::string& what, bool condition, const std::string& expected,
                    const std::string& seen) {
  if (!condition) fail(what + ": " + expected, what + ": " + seen);
  return condition;
}

bool Verdict::equal(const std::string& what, std::int64_t expected, std::int64_t seen) {
  return holds(what, expected == seen, std::to_string(expected), std::to_string(seen));
}

bool Verdict::equalCode(const std::string& what, std::uint32_t expected, std::uint32_t seen) {
  return holds(what, expected == seen, describeCode(expected), describeCode(seen));
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ here, and a NaN equals a NaN of the
// same bits. The message uses 17 digits, so two doubles that differ only in their last bit also
// look different in it.
bool Verdict::equalBits(const std::string& what, double expected, double seen) {
  const bool same = std::memcmp(&expected, &seen, sizeof expected) == 0;
  return holds(what, same, describeReal(expected), describeReal(seen));
}

bool Verdict::equalText(const std::string& what, const std::string& expected,
                        const std::string& seen) {
  return holds(what, expected == seen, "\"" + expected + "\"", "\"" + seen + "\"");
}

// Usually asked last in a check, since it covers the calls made up to then. When an earlier
// comparison has failed, fail() keeps that one, and the trap hits show only in the answer.
bool Verdict::noTraps(const StandInHost& host) {
  if (host.trapHits().empty()) return true;
  std::string slots;
  for (int slot : host.trapHits()) slots += (slots.empty() ? "" : ", ") + std::to_string(slot);
  fail("no call outside the contract's service slots", "calls to slot(s) " + slots);
  return false;
}

// ---- Sessions ---------------------------------------------------------------------

bool HostSession::load(const std::string& modulePath) {
  plugin.reset();  // unload first, so that the new load starts from module load
  plugin = Plugin::load(modulePath, &error);
  return plugin != nullptr;
}

std::int32_t HostSession::init(const std::string& config, std::int32_t referenceNumber) {
  // An empty config adds no file at all, which is how checks run DLLInit without a configuration;
  // it is not the same as an empty file. Files a caller added to the host before are left in
  // place.
  if (!config.empty()) host.addFile("modules\\KivCam.txt", config);
  return host.initModule(dll(), referenceNumber);
}

// Writes the count first and takes it from the list itself, so the "posi" entry has exactly as
// many records as "num_" announces. One position {"Probe", 1, 2, 3} gives the lines num_: 1, posi:
// and then "Probe" 1 2 3, the name in its quotes.
std::string configText(const std::vector<NamedPosition>& positions) {
  std::string text = "num_: " + std::to_string(positions.size()) + "\nposi:\n";
  for (const NamedPosition& p : positions) {
    std::string quoted = "\"";
    for (char c : p.name) {
      // A quote or backslash in a name gets a backslash before it, so that the name does not end
      // the quoted text early: a"b is written as "a\"b".
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    text += "  " + quoted + " " + describeReal(p.x) + " " + describeReal(p.y) + " " +
            describeReal(p.z) + "\n";
  }
  return text;
}

// Hands the module one entry without a whole file being processed. The values are parsed under the
// placeholder keyword "none", which also makes sure there is a first entry to take, and the wanted
// code is put in afterwards. That way a code which could not be written as a keyword, such as 0,
// can be delivered too; keywordText is changed with it so that the two agree.
std::int32_t deliverEntry(StandInHost& host, FourCC keyword, const std::string& values) {
  ParsedConfig parsed = parseConfig("none:\n" + values + "\n", "delivered");
  ConfigEntry& entry = parsed.entries.front();
  entry.keyword = keyword;
  entry.keywordText = fourCCText(keyword);
  return host.deliver(entry, parsed.file);
}

namespace {

// The slots DLLInit has to write. checkCallbackRecord() holds each other slot to the canary the
// host put there, so a callback added to the contract must be added here as well.
constexpr int kRecordedSlots[] = {kiv::kCallbackCreateInstance, kiv::kCallbackReadKeyword,
                                  kiv::kCallbackKeyDown,        kiv::kCallbackComputeFrame,
                                  kiv::kCallbackQueryZero,      kiv::kCallbackGetName};

// Starts a check: loads the module; a module that cannot be loaded fails it.
#define KIV_START_SESSION(session, path, verdict)                           \
  HostSession session;                                                      \
  Verdict verdict;                                                          \
  if (!session.load(path)) {                                                \
    verdict.fail("a loadable module with the five exports", session.error); \
    return verdict.outcome();                                               \
  }

// Requires a callback slot to be written before the check calls it.
bool needCallback(Verdict& verdict, const StandInHost& host, int slot) {
  // On false a check that goes on to use the callback must return, because the slot still holds
  // the host's own filler rather than a function of the module.
  return verdict.holds("callback slot " + std::to_string(slot), host.hasCallback(slot),
                       "written by DLLInit", "left as the host gave it");
}

// The length is bounded by size, so a field filled to its last byte without a NUL is still read
// within its limits.
std::string fieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Checks one text field: the text and its NUL, then the host's bytes untouched.
void checkInfoText(Verdict& verdict, const char* what, const char (&field)[kiv::kInfoTextSize],
                   const std::string* expected) {
  // strnlen() answers kInfoTextSize when there is no NUL in the field, which is what the next test
  // looks for. Without a terminator neither the text nor the bytes behind it are defined, so the
  // function stops there.
  const std::size_t length = strnlen(field, kiv::kInfoTextSize);
  if (!verdict.holds(what, length < kiv::kInfoTextSize, "NUL-terminated within 128 bytes",
                     "no terminator")) {
    return;
  }
  // A null expected stands for a text the contract leaves open: any text passes as long as it is
  // not empty.
  if (expected != nullptr) {
    verdict.equalText(what, *expected, std::string(field, length));
  } else {
    verdict.holds(what, length > 0, "a non-empty text", "an empty text");
  }
  // The terminator belongs to the text, so the walk starts one past it. For "1.00" the length is
  // 4, the NUL is byte 4, and bytes 5 to 127 must still hold the canary. A module that clears or
  // pads the rest of the field fails here, and the first changed byte is the one reported.
  for (std::size_t i = length + 1; i < kiv::kInfoTextSize; ++i) {
    if (static_cast<unsigned char>(field[i]) != StandInHost::kCanaryByte) {
      verdict.fail(std::string(what) + ": bytes behind the terminator left as the host gave them",
                   std::string(what) + ": byte " + std::to_string(i) + " overwritten");
      return;
    }
  }
}

// ---- Boundary checks --------------------------------------------------------------

CheckOutcome checkExports(const std::string& path) {
  // Opens the library directly instead of through a HostSession, so that the names can be looked
  // up one by one and the message can list all those missing, not just say that the load failed.
  Verdict v;
  std::string error;
  std::unique_ptr<LoadedModule> module = LoadedModule::open(path, &error);
  if (!module) {
    v.fail("a loadable module", error);
    return v.outcome();
  }
  std::string missing;
  for (const char* name : kExportNames) {
    if (module->find(name) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  v.holds(
      "exports", missing.empty(),
      "DLLGetSDKVersion, DLLInitPrivate, DLLInit, DLLKill, DLLGetReferenceNumber by these names",
      "missing: " + missing);
  return v.outcome();
}

CheckOutcome checkSdkVersion(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // Asked before s.init(), when the module has no service table yet, so the answer must not depend
  // on initialisation. The second question shows that DLLInit does not change it.
  v.equal("DLLGetSDKVersion before any other call", kiv::kSdkVersion, s.dll().getSdkVersion());
  s.init();
  v.equal("DLLGetSDKVersion after DLLInit", kiv::kSdkVersion, s.dll().getSdkVersion());
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkReferenceNumber(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // This needs a module nobody has initialised, since 0 is the value before the first
  // DLLInitPrivate. HostSession::load() unloads a previous plugin first for the same reason.
  v.equal("DLLGetReferenceNumber before DLLInitPrivate", 0, s.dll().getReferenceNumber());
  v.equal("DLLInitPrivate(services, 7)", 7, s.dll().initPrivate(s.host.services(), 7));
  v.equal("DLLGetReferenceNumber after DLLInitPrivate(services, 7)", 7,
          s.dll().getReferenceNumber());
  // A second call must replace the first number, and a negative one must come back unchanged: an
  // answer that kept 7, or lost the sign, fails one of these two comparisons.
  v.equal("DLLInitPrivate(services, -123456)", -123456,
          s.dll().initPrivate(s.host.services(), -123456));
  v.equal("DLLGetReferenceNumber after DLLInitPrivate(services, -123456)", -123456,
          s.dll().getReferenceNumber());
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkInfoRecord(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  v.equal("DLLInit's answer", 1, s.init());
  const kiv::PluginInfo& info = s.host.info();
  const std::string name = "Kiv Camera DLL", tag = "VEXO", version = "1.00";
  checkInfoText(v, "PluginInfo.name", info.name, &name);
  checkInfoText(v, "PluginInfo.tag", info.tag, &tag);
  // Author and contact are passed with a null expectation, so they need only be present, while
  // name, tag and version must match to the letter. All five get the same test of the bytes behind
  // their terminator.
  checkInfoText(v, "PluginInfo.author", info.author, nullptr);
  checkInfoText(v, "PluginInfo.version", info.version, &version);
  checkInfoText(v, "PluginInfo.contact", info.contact, nullptr);
  v.equal("PluginInfo.infoNumber", 100, info.infoNumber);
  return v.outcome();
}

CheckOutcome checkCallbackRecord(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init();
  // Walks the whole record, not just the slots of interest, because a stray write to a
  // neighbouring slot would replace a callback that is not this module's. The canary is asked for
  // by slot, so a value copied from one slot to another can be noticed too.
  for (int slot = 0; slot < kCallbackRecordSlots; ++slot) {
    bool recorded = false;
    for (int wanted : kRecordedSlots) recorded = recorded || wanted == slot;
    const kiv::GenericFunction value = s.host.callbacks()[slot];
    if (recorded) {
      // The answer is ignored here, since nothing is called in this loop and the remaining slots
      // are still worth a look.
      needCallback(v, s.host, slot);
    } else if (value != s.host.callbackCanary(slot)) {
      v.fail("callback slot " + std::to_string(slot) + " left as the host gave it",
             "callback slot " + std::to_string(slot) + " overwritten");
    }
  }
  // CamQueryZero is called only after the whole record has passed, so that the check does not jump
  // through a pointer from a record already known to be wrong.
  if (!v.failed() && s.host.hasCallback(kiv::kCallbackQueryZero)) {
    v.equal("CamQueryZero()", 0, s.host.queryZero());
  }
  return v.outcome();
}

CheckOutcome checkRegistration(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.host.script().registerTypeAnswer = 0;  // its answer is not looked at
  // Goes to the host directly because s.init() has no parameter for the handle. 0x5EED is a value
  // chosen here, so finding it in the call shows that the module passed on the handle it was
  // given.
  s.host.initModule(s.dll(), 7, 0x5EED);
  const std::vector<ServiceCall> calls = s.host.callsTo(kiv::kSlotRegisterType);
  // The arguments are looked at only when there is exactly one call; with none, calls[0] would
  // read past the end of an empty vector.
  if (v.equal("HostRegisterType calls during DLLInit", 1,
              static_cast<std::int64_t>(calls.size()))) {
    v.equal("HostRegisterType handle", 0x5EED, calls[0].ints[0]);
    v.equalCode("HostRegisterType class", kiv::kClassCamera, static_cast<FourCC>(calls[0].ints[1]));
    v.equalCode("HostRegisterType type", kiv::kTypeKivCam, static_cast<FourCC>(calls[0].ints[2]));
  }
  // The type registration answered 0 above, and DLLInit must go on to its configuration file all
  // the same. No file was added, so one attempt to open it is all that can be expected.
  v.equal("HostFileOpen calls after a registration answered 0", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileOpen).size()));
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkFileSequence(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  v.equal("DLLInit's answer", 1, s.init("num_: 0\n", 42));
  std::vector<int> order;
  // The integer read of "num_" happens inside HostFileProcess and is left out, which leaves the
  // four outer calls. Reads of text or reals stay in the list, so a module that reads more than
  // the count from this file fails the comparison.
  for (const ServiceCall& call : s.host.calls()) {
    if (call.slot != kiv::kSlotReadInteger) order.push_back(call.slot);
  }
  const std::vector<int> expected = {kiv::kSlotRegisterType, kiv::kSlotFileOpen,
                                     kiv::kSlotFileProcess, kiv::kSlotFileClose};
  if (!v.holds("DLLInit's service calls", order == expected,
               "HostRegisterType, HostFileOpen, HostFileProcess (with the keyword reads), "
               "HostFileClose",
               describeCalls(s.host))) {
    // The lines below take the first call of three slots without looking at the size; the order
    // just compared is what guarantees that each exists.
    return v.outcome();
  }
  // The request is compared by address as well as by content: the module must hand the same record
  // to open, process and close, and a copy with equal fields would not do.
  const ServiceCall open = s.host.callsTo(kiv::kSlotFileOpen)[0];
  const ServiceCall process = s.host.callsTo(kiv::kSlotFileProcess)[0];
  const ServiceCall close = s.host.callsTo(kiv::kSlotFileClose)[0];
  v.equalText("FileRequest.name", "modules\\KivCam.txt",
              fieldText(open.request.name, kiv::kFileNameSize));
  v.equalText("FileRequest.mode", "rt", fieldText(open.request.mode, kiv::kFileModeSize));
  v.holds("the FileRequest of HostFileProcess", process.addresses[1] == open.addresses[0],
          "the one given to HostFileOpen", "another record");
  v.holds("the FileRequest of HostFileClose", close.addresses[0] == open.addresses[0],
          "the one given to HostFileOpen", "another record");
  // The 42 is the reference number given to s.init() above; the other fields must be 0. The
  // comparison covers the whole record byte by byte, so a field left unset by the module shows up
  // in the message as its bytes.
  const kiv::CallerContext wanted = {{0, 42, 0, 0, 0}};
  v.holds("the CallerContext of HostFileProcess",
          std::memcmp(&process.context, &wanted, sizeof wanted) == 0,
          describeBytes(&wanted, sizeof wanted), describeBytes(&process.context, sizeof wanted));
  // With no delivery at all the value seen is 0, so a module that never got the entry fails the
  // comparison instead of the check reading an empty list.
  v.equal("keyword entries the module took", 1,
          s.host.deliveries().empty() ? 0 : s.host.deliveries()[0].answer);
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkMissingFile(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // No file: HostFileOpen answers 0.
  v.equal("DLLInit's answer without a configuration file", 1, s.init());
  // Shows that the file was asked for. Without this count, a module that never tries to open it
  // would satisfy the two zero counts that follow.
  v.equal("HostFileOpen calls", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileOpen).size()));
  v.equal("HostFileProcess calls after HostFileOpen answered 0", 0,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileProcess).size()));
  v.equal("HostFileClose calls after HostFileOpen answered 0", 0,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileClose).size()));
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkNegativeOpen(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // Only 0 means not opened. The answer is forced to -1, so a module that tests for a value above
  // 0 would skip the processing and the close, and both counts below would be 0 instead of 1.
  s.host.script().overrideFileOpen = true;
  s.host.script().fileOpenAnswer = -1;
  v.equal("DLLInit's answer", 1, s.init("num_: 0\n"));
  v.equal("HostFileProcess calls after HostFileOpen answered -1", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileProcess).size()));
  v.equal("HostFileClose calls after HostFileOpen answered -1", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileClose).size()));
  return v.outcome();
}

CheckOutcome checkInstances(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init("", 9);
  if (!needCallback(v, s.host, kiv::kCallbackCreateInstance)) return v.outcome();
  // Each pair misses the right one in a single way: the type in another case, another type, the
  // class in another case, the two codes swapped, and zeros. Together they show that both codes
  // are compared, in full and each in its place.
  const struct {
    FourCC classCode, typeCode;
  } others[] = {{kiv::kClassCamera, kiv::makeFourCC("kivC")},
                {kiv::kClassCamera, kiv::makeFourCC("cock")},
                {kiv::makeFourCC("Came"), kiv::kTypeKivCam},
                {kiv::kTypeKivCam, kiv::kClassCamera},
                {0, 0}};
  for (const auto& pair : others) {
    s.host.clearRecords();
    // The session's own address serves as a marker: it is not null and not a block the host gave,
    // so storing either a null or an instance in result is seen as a change.
    void* untouched = &s;
    void* result = untouched;
    s.host.createInstance(pair.classCode, pair.typeCode, &result);
    const std::string what = "CamCreateInstance(" + describeCode(pair.classCode) + ", " +
                             describeCode(pair.typeCode) + ")";
    v.holds(what, s.host.calls().empty(), "no service call", describeCalls(s.host));
    v.holds(what, result == untouched, "*result untouched", "*result written");
  }
  s.host.clearRecords();
  void* result = nullptr;
  s.host.createInstance(kiv::kClassCamera, kiv::kTypeKivCam, &result);
  const std::vector<ServiceCall> calls = s.host.callsTo(kiv::kSlotNewInstance);
  if (v.equal("HostNewInstance calls for \"came\"/\"kivc\"", 1,
              static_cast<std::int64_t>(calls.size()))) {
    v.equal("HostNewInstance's reference number", 9, calls[0].ints[0]);
    // Both halves are needed: equality alone would also hold if the host had given null and the
    // module had passed that on.
    v.holds("*result", result == calls[0].addressAnswer && result != nullptr,
            "the block HostNewInstance gave", "another value");
    // The block is looked at after the callback has returned, so its first word is what the module
    // left there for the host to find.
    if (!s.host.instanceBlocks().empty()) {
      v.equalCode("the block's first word", kiv::kTypeKivCam, s.host.instanceBlocks().back());
    }
  }
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkDisplayName(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init();
  if (!needCallback(v, s.host, kiv::kCallbackGetName)) return v.outcome();
  // The name has ten characters, so the lengths cover the cases of strncpy: 16 pads with six NULs,
  // 10 copies the name with no terminator, 4 cuts it to "Kiv " and 0 writes nothing.
  const std::uint32_t lengths[] = {16, 10, 4, 0};
  // What the first 16 bytes must then hold; '#' is a byte left untouched.
  const std::string expectedBytes[] = {std::string("Kiv Camera\0\0\0\0\0\0", 16),
                                       "Kiv Camera######", "Kiv ############", "################"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The buffer is eight bytes longer than the largest length passed. Those eight must stay '#',
    // which is why the same number is appended to each expectation, and a write past the given
    // length is caught.
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    const std::uint32_t length = lengths[i];
    char* answer = s.host.getName(buffer, length);
    const std::string what = "CamGetName(buffer, " + std::to_string(length) + ")";
    v.holds(what + "'s answer", answer == buffer, "buffer", "another address");
    // The size is given explicitly because the bytes may hold NULs, at which a string built from
    // the pointer alone would end.
    const std::string seen(buffer, sizeof buffer);
    const std::string wanted = expectedBytes[i] + "########";
    v.holds(what, seen == wanted, describeBytes(wanted.data(), wanted.size()),
            describeBytes(seen.data(), seen.size()));
  }
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkOwnServiceCopy(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // The file is added by hand, since this check does not go through s.init() but calls
  // DLLInitPrivate and DLLInit itself, each with its own arguments.
  s.host.addFile("modules\\KivCam.txt", configText({{"Probe", 1, 2, 3}}));
  {
    // A table that is gone once DLLInitPrivate returns.
    std::vector<kiv::GenericFunction> transient(s.host.services(),
                                                s.host.services() + kiv::kHostServiceCount);
    s.dll().initPrivate(transient.data(), 5);
    // The table is zeroed before it is freed, so a module that kept the pointer finds no usable
    // functions there, instead of old entries that happen to be still in memory.
    std::memset(transient.data(), 0, transient.size() * sizeof(kiv::GenericFunction));
  }
  kiv::PluginInfo& info = s.host.info();
  // DLLInit is called directly below, so the record is filled with the canary byte here. The
  // counts after it are what proves the copy: the calls can reach the host only through pointers
  // the module saved earlier.
  std::memset(&info, StandInHost::kCanaryByte, sizeof info);
  v.equal("DLLInit's answer", 1, s.dll().init(s.host.callbacks(), &info, kDefaultHandle));
  v.equal("HostFileOpen calls through the module's own copy", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotFileOpen).size()));
  v.equal("HostRegisterType calls through the module's own copy", 1,
          static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotRegisterType).size()));
  return v.outcome();
}

// ---- Camera checks -----------------------------------------------------------------

std::vector<int> readSlots(const StandInHost& host) {
  // Keeps the order of the reads and drops the other calls, so that a check can compare the exact
  // sequence in which the module consumed an entry.
  std::vector<int> slots;
  for (const ServiceCall& call : host.calls()) {
    if (call.slot == kiv::kSlotReadInteger || call.slot == kiv::kSlotReadReal ||
        call.slot == kiv::kSlotReadText) {
      slots.push_back(call.slot);
    }
  }
  return slots;
}

// Views an object; answers CamComputeFrame's answer.
std::int32_t view(StandInHost& host, const std::string& name, float angle, const Vec3& base,
                  const Vec3& reference, Vec3* position) {
  // The object must be set before the frame is computed, because the module asks the host for its
  // name and angle during the call. The records are not cleared here; a caller that counts calls
  // does so first.
  host.setObject(name, angle);
  return host.computeFrame(&base, &reference, position);
}

// Tells a found name from an unknown one by whether HostFallback was called. It clears the host's
// records first, so a check must finish with the calls of earlier steps before it uses this.
bool placed(StandInHost& host, const std::string& name) {
  host.clearRecords();
  const Vec3 base = {0, 0, 0}, reference = {0, 0, 0};
  Vec3 position = {0, 0, 0};
  view(host, name, 0.0f, base, reference, &position);
  return host.callsTo(kiv::kSlotFallback).empty();
}

CheckOutcome checkKeywordIntake(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init();
  if (!needCallback(v, s.host, kiv::kCallbackReadKeyword) ||
      !needCallback(v, s.host, kiv::kCallbackComputeFrame)) {
    return v.outcome();
  }
  // Drops the calls made by DLLInit, so that the reads compared below are those of the two entries
  // delivered next.
  s.host.clearRecords();
  v.equal("\"num_\" answer", 1, deliverEntry(s.host, kiv::kKeywordCount, "2"));
  v.equal("\"posi\" answer", 1,
          deliverEntry(s.host, kiv::kKeywordPositions, "alpha 1 2 3 beta 4 5 6"));
  // One read for the count, then four for each of the two records: nine in all. Reading the names
  // first and the numbers later would give the same counts but a different order, and fail.
  const std::vector<int> wanted = {kiv::kSlotReadInteger, kiv::kSlotReadText, kiv::kSlotReadReal,
                                   kiv::kSlotReadReal,    kiv::kSlotReadReal, kiv::kSlotReadText,
                                   kiv::kSlotReadReal,    kiv::kSlotReadReal, kiv::kSlotReadReal};
  v.holds("reads", readSlots(s.host) == wanted,
          "HostReadInteger, then per record HostReadText(48), HostReadReal x3",
          describeCalls(s.host));
  for (const ServiceCall& call : s.host.callsTo(kiv::kSlotReadText)) {
    v.equal("HostReadText length", 48, call.ints[0]);
  }
  // Each read carries the handle of the entry it belongs to.
  for (const Delivery& d : s.host.deliveries()) {
    v.equal("values read of entry " + fourCCText(d.keyword), static_cast<std::int64_t>(d.values),
            static_cast<std::int64_t>(d.valuesRead));
  }
  // The lookups come after the comparisons of the reads, as placed() clears the records. The three
  // that must miss differ from an entry in case, by one letter less and by one letter more, which
  // rules out comparisons that ignore case or match a prefix.
  v.holds("lookup of beta", placed(s.host, "beta"), "placed", "fallback");
  v.holds("lookup of alpha", placed(s.host, "alpha"), "placed", "fallback");
  v.holds("lookup of Beta", !placed(s.host, "Beta"), "fallback", "placed");
  v.holds("lookup of alph", !placed(s.host, "alph"), "fallback", "placed");
  v.holds("lookup of alphas", !placed(s.host, "alphas"), "fallback", "placed");
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkKeywordOrder(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init();
  if (!needCallback(v, s.host, kiv::kCallbackReadKeyword)) return v.outcome();
  s.host.clearRecords();
  // The entry is accepted with 1 although the table has no room for it; the test after it makes
  // sure that none of its values is read.
  v.equal("\"posi\" before any \"num_\"", 1,
          deliverEntry(s.host, kiv::kKeywordPositions, "alpha 1 2 3"));
  v.holds("reads for \"posi\" before \"num_\"", readSlots(s.host).empty(), "none",
          describeCalls(s.host));
  for (const char* count : {"0", "-3"}) {
    s.host.clearRecords();
    deliverEntry(s.host, kiv::kKeywordCount, count);
    deliverEntry(s.host, kiv::kKeywordPositions, "alpha 1 2 3");
    // The single read is the count itself. A "posi" read under a count of 0 or -3 would add a text
    // read and three real reads and make it five or more.
    v.equal(std::string("reads for \"posi\" after \"num_\" ") + count, 1,
            static_cast<std::int64_t>(readSlots(s.host).size()));
    if (s.host.hasCallback(kiv::kCallbackComputeFrame)) {
      v.holds(std::string("lookup of alpha after \"num_\" ") + count, !placed(s.host, "alpha"),
              "fallback", "placed");
      // An entry of zeros has an empty name, so an object without a name would be found if the
      // module kept such an entry in a table that should be empty.
      v.holds(std::string("lookup of \"\" after \"num_\" ") + count, !placed(s.host, ""),
              "fallback", "placed");
    }
  }
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkOtherKeywords(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // The table gets an entry first, so that the lookup at the end can show whether a declined
  // keyword has disturbed it.
  s.init(configText({{"alpha", 1, 2, 3}}));
  if (!needCallback(v, s.host, kiv::kCallbackReadKeyword)) return v.outcome();
  for (const FourCC code : {kiv::makeFourCC("NUM_"), kiv::makeFourCC("pos "),
                            kiv::makeFourCC("cock"), kiv::kTypeKivCam, FourCC(0)}) {
    s.host.clearRecords();
    // The values would do for a count and a record, so a module that took the code for one of its
    // own would have something to read, and the next comparison would list those reads.
    v.equal("answer for " + describeCode(code), 0, deliverEntry(s.host, code, "1 alpha 9 9 9"));
    v.holds("reads for " + describeCode(code), readSlots(s.host).empty(), "none",
            describeCalls(s.host));
  }
  if (s.host.hasCallback(kiv::kCallbackComputeFrame)) {
    v.holds("lookup of alpha after other keywords", placed(s.host, "alpha"), "placed", "fallback");
  }
  return v.outcome();
}

// The values one placed frame must hand the host, computed as the contract
// says; reference is read again for the dividend (pass position to alias it).
struct FrameExpectation {
  float adjustX, adjustY;
  float scaled, viewAngle;
};

// Repeats the contract's arithmetic in the same types and order, because the results are compared
// by bits. The sums are formed in double and rounded to float once, and the angle is widened
// before the offset is added. For z = -3.7 the magnitude is 3.7, k is 3 and the divisor 5; the
// cast truncates, and needs a magnitude that fits 32 bits.
FrameExpectation expectedFrame(const NamedPosition& e, const Vec3& reference, double dividend,
                               float objectAngle, double angleOffset) {
  const double degToRad = 3.1415926 / 180.0;
  const double magnitude = std::fabs(e.z);
  const std::int32_t k = static_cast<std::int32_t>(magnitude);
  FrameExpectation f;
  f.adjustX = static_cast<float>(reference.x + e.x);
  f.adjustY = static_cast<float>(reference.y + e.y);
  f.viewAngle = static_cast<float>((static_cast<double>(objectAngle) + angleOffset) * degToRad);
  f.scaled = static_cast<float>(dividend / (k + 2.0));
  return f;
}

// Widening a float to double is exact, so this passes only when the value the host got is the
// float itself, bit for bit; a double that was never rounded fails.
void checkFloat(Verdict& v, const std::string& what, float expected, double seen) {
  v.equalBits(what, static_cast<double>(expected), seen);
}

CheckOutcome checkPlacement(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // The entry stands second in the table, behind one with quite different values, so a module that
  // takes the first entry without comparing names gives wrong numbers.
  const NamedPosition entry = {"Red Car", 0.1, 1.2, -3.7};
  s.init(configText({{"Blue", 9, 9, 9}, entry}));
  if (!needCallback(v, s.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // HostAdjust answers doubles that no float holds, to see them kept unrounded.
  s.host.script().adjust = [](float value) { return static_cast<double>(value) + 1.0 / 3.0; };
  s.host.script().applyViewAnswer = 0x5A5A;
  s.host.clearRecords();
  const Vec3 base = {10.25, -20.5, 30.125};
  const Vec3 reference = {0.3, 0.7, 99.0};
  Vec3 position = {-1, -1, -1};
  const std::int32_t answer = view(s.host, "Red Car", 90.0f, base, reference, &position);
  v.equal("CamComputeFrame's answer (HostApplyView's)", 0x5A5A, answer);
  std::vector<int> order;
  for (const ServiceCall& call : s.host.calls()) order.push_back(call.slot);
  const std::vector<int> wanted = {
      kiv::kSlotGetObject, kiv::kSlotGetObjectAngle, kiv::kSlotGetObjectName, kiv::kSlotAdjust,
      kiv::kSlotAdjust,    kiv::kSlotCombine,        kiv::kSlotApplyView};
  // The comparisons below address the calls by position, 0 to 6, and rely on this exact sequence.
  if (!v.holds("service calls of a placed frame", order == wanted,
               "HostGetObject, HostGetObjectAngle, HostGetObjectName, HostAdjust, HostAdjust, "
               "HostCombine, HostApplyView",
               describeCalls(s.host))) {
    return v.outcome();
  }
  const std::vector<ServiceCall>& calls = s.host.calls();
  v.holds("HostGetObjectAngle's object", calls[1].addresses[0] == calls[0].addresses[0],
          "the ObjectRef HostGetObject filled", "another record");
  v.holds("HostGetObjectName's object", calls[2].addresses[0] == calls[0].addresses[0],
          "the ObjectRef HostGetObject filled", "another record");
  v.equal("HostGetObjectName length", 48, calls[2].ints[0]);
  // The dividend is the x of reference here, since position is a vector of its own: 0.3 / 5. No
  // key has been pressed, so the angle offset is 0.
  const FrameExpectation f = expectedFrame(entry, reference, reference.x, 90.0f, 0.0);
  checkFloat(v, "HostAdjust, first (x sum rounded to float)", f.adjustX, calls[3].reals[0]);
  checkFloat(v, "HostAdjust, second (y sum rounded to float)", f.adjustY, calls[4].reals[0]);
  const ServiceCall& combine = calls[5];
  // The vector is compared by address: its content must equal the host's, as the next three lines
  // test, but it must lie elsewhere.
  v.holds("HostCombine's base", combine.addresses[0] != &base, "the module's own copy",
          "the host's own vector");
  v.equalBits("HostCombine base.x", base.x, combine.vectors[0].x);
  v.equalBits("HostCombine base.y", base.y, combine.vectors[0].y);
  v.equalBits("HostCombine base.z", base.z, combine.vectors[0].z);
  // The expected value is what HostAdjust answered, with its added third that no float holds. A
  // module that stores the answer in a float on the way loses bits and fails.
  v.equalBits("HostCombine offset.x (HostAdjust's double)", calls[3].realAnswer,
              combine.vectors[1].x);
  v.equalBits("HostCombine offset.y (HostAdjust's double)", calls[4].realAnswer,
              combine.vectors[1].y);
  // The entry's z goes through with its sign and fraction, -3.7, even though the divisor uses its
  // truncated magnitude.
  v.equalBits("HostCombine offset.z (the entry's z)", entry.z, combine.vectors[1].z);
  v.equalBits("position.x", combine.vectorAnswer.x, position.x);
  v.equalBits("position.y", combine.vectorAnswer.y, position.y);
  v.equalBits("position.z", combine.vectorAnswer.z, position.z);
  const ServiceCall& apply = calls[6];
  checkFloat(v, "HostApplyView scaled (reference.x / 5 for z -3.7)", f.scaled, apply.reals[0]);
  checkFloat(v, "HostApplyView view angle (90 x 3.1415926 / 180)", f.viewAngle, apply.reals[1]);
  // The short constant shows even in a float. 90 degrees come to 1.5707963, which rounds to the
  // float near 1.57079625, while full-precision pi gives the next one, near 1.57079637.
  v.holds("HostApplyView view angle", apply.reals[1] != static_cast<float>(1.5707963267948966),
          "from the constant 3.1415926", "from full-precision pi");
  v.equal("HostApplyView third argument", 0, apply.ints[0]);
  v.noTraps(s.host);
  return v.outcome();
}

CheckOutcome checkPlacementDivisor(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init(configText({{"near", 0, 0, 0.9}, {"far", 0, 0, -3.7}, {"deep", 0, 0, 123456.75}}));
  if (!needCallback(v, s.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // The divisor is the truncated magnitude of z plus 2: 0.9 truncates to 0 and gives 2, -3.7 gives
  // 3 + 2 = 5, and 123456.75 gives 123458. Rounding instead of truncating would give 3, 6 and
  // 123459.
  const struct {
    const char* name;
    double divisor;
  } cases[] = {{"near", 2.0}, {"far", 5.0}, {"deep", 123458.0}};
  for (const auto& c : cases) {
    s.host.clearRecords();
    const Vec3 base = {0, 0, 0}, reference = {7.0, 0, 0};
    Vec3 position;
    view(s.host, c.name, 0.0f, base, reference, &position);
    const std::vector<ServiceCall> apply = s.host.callsTo(kiv::kSlotApplyView);
    if (!v.equal(std::string("HostApplyView calls for ") + c.name, 1,
                 static_cast<std::int64_t>(apply.size()))) {
      // Moves on to the next case instead of ending the check; the missing call is already in the
      // verdict, and apply[0] must not be read.
      continue;
    }
    checkFloat(v, std::string("scaled for ") + c.name + " (7 / " + describeReal(c.divisor) + ")",
               static_cast<float>(7.0 / c.divisor), apply[0].reals[0]);
  }
  return v.outcome();
}

CheckOutcome checkPlacementAlias(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  const NamedPosition entry = {"same", 0.5, 0.25, 1.5};
  s.init(configText({entry}));
  if (!needCallback(v, s.host, kiv::kCallbackComputeFrame)) return v.outcome();
  s.host.clearRecords();
  const Vec3 base = {100, 200, 300};
  Vec3 shared = {3.0, 4.0, 5.0};
  // The module overwrites shared during the call, so the old values are copied for the
  // expectations of the two sums.
  const Vec3 before = shared;
  s.host.setObject("same", 0.0f);
  s.host.computeFrame(&base, &shared, &shared);
  const std::vector<ServiceCall> adjust = s.host.callsTo(kiv::kSlotAdjust);
  const std::vector<ServiceCall> apply = s.host.callsTo(kiv::kSlotApplyView);
  if (!v.equal("HostAdjust calls", 2, static_cast<std::int64_t>(adjust.size())) ||
      !v.equal("HostApplyView calls", 1, static_cast<std::int64_t>(apply.size()))) {
    return v.outcome();
  }
  // The sums must use the vector as it was before the write: 3.0 + 0.5 = 3.5 for x and 4.0 + 0.25
  // = 4.25 for y.
  checkFloat(v, "HostAdjust x sum (old reference.x)", static_cast<float>(before.x + entry.x),
             adjust[0].reals[0]);
  checkFloat(v, "HostAdjust y sum (old reference.y)", static_cast<float>(before.y + entry.y),
             adjust[1].reals[0]);
  // The new x is base.x + adjusted x sum: 100 + 3.5; k = 1, divisor 3.
  const double newX = base.x + static_cast<double>(static_cast<float>(before.x + entry.x));
  v.equalBits("position.x", newX, shared.x);
  // The dividend is read after position was written, and here that is the same vector: 103.5 / 3 =
  // 34.5. A module that saved the old x would come to 3 / 3 = 1.
  checkFloat(v, "scaled (the x just written, / 3)", static_cast<float>(newX / 3.0),
             apply[0].reals[0]);
  return v.outcome();
}

CheckOutcome checkLookup(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  // Every entry has a different x, and the vectors of the frame are zero, so the x that reaches
  // HostAdjust tells which entry was found. "Truck" stands there twice, and 1 rather than 3 shows
  // that the first one wins.
  s.init(configText(
      {{"Truck", 1, 0, 0}, {"truck", 2, 0, 0}, {"Truck", 3, 0, 0}, {"Truck Two", 4, 0, 0}}));
  if (!needCallback(v, s.host, kiv::kCallbackComputeFrame)) return v.outcome();
  const struct {
    const char* name;
    double x;  // the entry's x, or NAN for the fallback
  } cases[] = {{"Truck", 1},  {"truck", 2},    {"Truck Two", 4},    {"TRUCK", NAN},
               {"Truc", NAN}, {"Truck ", NAN}, {"Truck Two2", NAN}, {"", NAN}};
  for (const auto& c : cases) {
    s.host.clearRecords();
    const Vec3 zero = {0, 0, 0};
    Vec3 position = {0, 0, 0};
    view(s.host, c.name, 0.0f, zero, zero, &position);
    const std::vector<ServiceCall> adjust = s.host.callsTo(kiv::kSlotAdjust);
    const std::string what = std::string("object \"") + c.name + "\"";
    // isnan() is needed because a NaN does not compare equal even to itself.
    if (std::isnan(c.x)) {
      v.holds(what, adjust.empty(), "the fallback", "placed");
    } else if (v.holds(what, !adjust.empty(), "placed", "the fallback")) {
      checkFloat(v, what + ": x of the first entry of that exact name", static_cast<float>(c.x),
                 adjust[0].reals[0]);
    }
  }
  return v.outcome();
}

CheckOutcome checkFallback(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init(configText({{"Known", 1, 2, 3}}));
  if (!needCallback(v, s.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // The answer must be passed on as it is, so 0 and a negative number are tried besides an
  // ordinary one; a module that treats either as a failure and answers something else is found
  // out.
  for (const std::int32_t fallbackAnswer : {0x1357, 0, -9}) {
    s.host.script().fallbackAnswer = fallbackAnswer;
    s.host.clearRecords();
    const Vec3 base = {1, 2, 3}, reference = {4, 5, 6};
    // These values occur in neither base nor reference, so a copy of either into position would be
    // seen. Doubles hold them exactly, and the plain comparison below is therefore enough.
    Vec3 position = {-7.5, -8.5, -9.5};
    const std::int32_t answer = view(s.host, "Unknown", 45.0f, base, reference, &position);
    v.equal("CamComputeFrame's answer (HostFallback's)", fallbackAnswer, answer);
    std::vector<int> order;
    for (const ServiceCall& call : s.host.calls()) order.push_back(call.slot);
    const std::vector<int> wanted = {kiv::kSlotGetObject, kiv::kSlotGetObjectAngle,
                                     kiv::kSlotGetObjectName, kiv::kSlotFallback};
    if (v.holds("service calls of a fallback frame", order == wanted,
                "HostGetObject, HostGetObjectAngle, HostGetObjectName, HostFallback",
                describeCalls(s.host))) {
      // Reached only when the sequence matched, which makes sure that there is a fourth call and
      // that it is the fallback.
      v.equalCode("HostFallback's code", kiv::kFallbackCamera,
                  static_cast<FourCC>(s.host.calls()[3].ints[0]));
    }
    v.holds("position", position.x == -7.5 && position.y == -8.5 && position.z == -9.5, "untouched",
            describeBytes(&position, sizeof position));
  }
  v.noTraps(s.host);
  return v.outcome();
}

// The view angle HostApplyView got for an object at angle 0 after these keys.
bool viewAngleAfterKeys(Verdict& v, HostSession& s, double expectedOffset,
                        const std::string& what) {
  // Needs an entry named "Keyed" in the table. The object's own angle is 0, so the view angle is
  // the offset from the keys alone, turned into radians; one press of 75 gives -3.1415926 / 180.
  s.host.clearRecords();
  const Vec3 zero = {0, 0, 0};
  Vec3 position;
  view(s.host, "Keyed", 0.0f, zero, zero, &position);
  const std::vector<ServiceCall> apply = s.host.callsTo(kiv::kSlotApplyView);
  if (!v.equal(what + ": HostApplyView calls", 1, static_cast<std::int64_t>(apply.size()))) {
    return false;
  }
  // The factor is computed first and then multiplied, as in expectedFrame(). Another grouping of
  // the same operations may differ in the last bit, and the comparison is by bits.
  const float wanted = static_cast<float>(expectedOffset * (3.1415926 / 180.0));
  return v.equalBits(what + ": view angle", static_cast<double>(wanted), apply[0].reals[1]);
}

CheckOutcome checkKeys(const std::string& path) {
  KIV_START_SESSION(s, path, v);
  s.init(configText({{"Keyed", 0, 0, 0}}));
  if (!needCallback(v, s.host, kiv::kCallbackKeyDown) ||
      !needCallback(v, s.host, kiv::kCallbackComputeFrame)) {
    return v.outcome();
  }
  // Presses one key a number of times and counts the calls that come of it. One HostActiveType
  // question is expected for each press, whichever key it is, and no other service call. The
  // records are cleared at the start, so the counts cover this batch alone.
  auto press = [&](std::int32_t key, int times) {
    s.host.clearRecords();
    for (int i = 0; i < times; ++i) s.host.keyDown(key);
    v.equal(
        "HostActiveType asks for " + std::to_string(times) + " press(es) of " + std::to_string(key),
        times, static_cast<std::int64_t>(s.host.callsTo(kiv::kSlotActiveType).size()));
    v.equal("other service calls for key presses", static_cast<std::int64_t>(s.host.calls().size()),
            times);
  };
  // The offset lives in the module and carries over from one step to the next, so the steps below
  // build on each other and cannot be reordered: -1, then 0, and still 0 after keys that mean
  // nothing.
  press(75, 1);
  viewAngleAfterKeys(v, s, -1.0, "after 75 once");
  press(77, 1);
  viewAngleAfterKeys(v, s, 0.0, "after 75 then 77");
  press(72, 3);
  press(80, 3);
  press(0, 1);
  viewAngleAfterKeys(v, s, 0.0, "after keys 72, 80 and 0");
  // While another type is active, the presses must still ask for the type but leave the offset
  // alone. Five one way and two the other would otherwise leave -3, which the view angle would
  // show.
  s.host.script().activeType = kiv::makeFourCC("cock");
  press(75, 5);
  press(77, 2);
  viewAngleAfterKeys(v, s, 0.0, "after keys while another camera type is active");
  s.host.script().activeType = kiv::kTypeKivCam;
  // Going past a full turn shows that the offset is not wrapped: -400 must not come out as -40.
  // The 401 presses back then end at 1, so no press was lost on the way.
  press(75, 400);
  viewAngleAfterKeys(v, s, -400.0, "after 400 presses of 75");
  press(77, 401);
  viewAngleAfterKeys(v, s, 1.0, "after 401 presses of 77 more");
  v.noTraps(s.host);
  return v.outcome();
}

#undef KIV_START_SESSION

// A check is run only if it has a line here. Names should stay unique, as findContractCheck()
// takes the first match. The vector is filled when the program's static objects are constructed,
// so it must not be used from the constructor of a static object in another source file.
const std::vector<ContractCheck> kChecks = {
    {"exports", "the five exports are found by their exact names", &checkExports},
    {"sdk-version", "DLLGetSDKVersion answers 200, before and after initialisation",
     &checkSdkVersion},
    {"reference-number", "the reference number is 0 before DLLInitPrivate and the given one after",
     &checkReferenceNumber},
    {"info-record", "DLLInit fills the information record's texts and number, nothing else",
     &checkInfoRecord},
    {"callback-record", "DLLInit writes callback slots 4, 8, 17, 24, 25, 26 and no other",
     &checkCallbackRecord},
    {"registration", "DLLInit registers type \"kivc\" of class \"came\" with its handle",
     &checkRegistration},
    {"file-request", "open, process, close of \"modules\\KivCam.txt\" with one request",
     &checkFileSequence},
    {"missing-file", "without the file DLLInit answers 1 and neither processes nor closes",
     &checkMissingFile},
    {"negative-open", "a negative answer of HostFileOpen counts as opened", &checkNegativeOpen},
    {"instances", "instances for \"came\"/\"kivc\" only, tagged \"kivc\"", &checkInstances},
    {"display-name", "CamGetName copies \"Kiv Camera\" as strncpy does", &checkDisplayName},
    {"own-service-copy", "the module keeps its own copy of the service table",
     &checkOwnServiceCopy},
    {"keyword-intake", "\"num_\" then \"posi\" are read in order and looked up byte-exactly",
     &checkKeywordIntake},
    {"keyword-order", "\"posi\" before \"num_\", or after a count of 0 or less, reads nothing",
     &checkKeywordOrder},
    {"other-keywords", "other keywords are declined with 0 and nothing is read",
     &checkOtherKeywords},
    {"lookup", "the first entry of the exact name wins", &checkLookup},
    {"placement", "a placed frame's service calls and arithmetic, to the bit", &checkPlacement},
    {"placement-divisor", "the divisor is |z| truncated plus 2", &checkPlacementDivisor},
    {"placement-alias", "one vector as reference and position", &checkPlacementAlias},
    {"fallback", "an object without an entry gets HostFallback(\"cock\")'s answer", &checkFallback},
    {"keys", "keys 75 and 77 turn the view by one degree while \"kivc\" is active", &checkKeys},
// The binary interface, as the checking thunk saw it (abi_checks.h).
#if defined(_WIN32)
    {"calling-convention", "every export and callback is cdecl: the caller removes the arguments",
     &checkCallingConvention},
    {"stack-alignment", "every export and callback runs on a stack aligned to 4 bytes only",
     &checkStackAlignment},
#endif
    {"callee-saved-registers", "every export and callback keeps the callee-saved registers",
     &checkCalleeSavedRegisters},
    {"control-state",
     "every export and callback leaves the x87 control word, MXCSR and direction flag alone",
     &checkControlState},
#if defined(_WIN32)
    {"x87-precision", "a placed frame's values do not depend on the x87 precision",
     &checkX87Precision},
#endif
};

}  // namespace

// Answers the table itself, not a copy, in the order written above; it stays valid for the life of
// the program.
const std::vector<ContractCheck>& contractChecks() {
  return kChecks;
}

// The name must match exactly; an unknown one gives null, which the caller has to test for. The
// pointer leads into the constant table, so it needs no release and does not go stale.
const ContractCheck* findContractCheck(const std::string& name) {
  for (const ContractCheck& check : kChecks) {
    if (name == check.name) return &check;
  }
  return nullptr;
}

}  // namespace kivhost
