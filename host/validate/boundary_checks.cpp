// The boundary checks of the host contract: what the plug-in shows its host
// before any camera work.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "host/text/text_format.h"
#include "host/validate/check_support.h"
#include "host/validate/guarded_memory.h"

namespace kivhost {

using kiv::FourCC;

namespace {

// Whether DLLInit must write this callback slot (kivcam/callbacks.h's list).
bool isCameraCallbackSlot(int slot) {
  // checkCallbackRecord passes this function to the host, whose search for overwritten slots then
  // leaves out the ones the module is meant to fill.
  for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
    if (callback.slot == slot) return true;
  }
  return false;
}

std::string fieldText(const char* field, std::size_t size) {
  // strnlen stops at size, so a field without a terminator gives its full size and is not read
  // past its end. checkInfoRecord needs that, as it lists the fields even when their check has
  // failed.
  return std::string(field, strnlen(field, size));
}

// Checks one text field: the text and its NUL, then the host's bytes untouched.
void checkInfoText(Verdict& verdict, const char* what, const char (&field)[kiv::kInfoTextSize],
                   const std::string* expected) {
  // A length equal to the field's size means that no NUL was found.
  const std::size_t length = strnlen(field, kiv::kInfoTextSize);
  if (!verdict.holds(what, length < kiv::kInfoTextSize, "NUL-terminated within 128 bytes",
                     "no terminator")) {
    return;
  }
  // Without an expected text (the author and contact fields) any text will do that is not empty.
  if (expected != nullptr) {
    verdict.equalText(what, *expected, std::string(field, length));
  } else {
    verdict.holds(what, length > 0, "a non-empty text", "an empty text");
  }
  // Needs the record to have been filled with the canary byte before DLLInit ran. After "1.00",
  // the NUL is byte 4 and bytes 5 to 127 must still be canaries, so a copy that pads with zeros,
  // as strncpy does, fails at byte 5.
  for (std::size_t i = length + 1; i < kiv::kInfoTextSize; ++i) {
    if (static_cast<unsigned char>(field[i]) != StandInHost::kCanaryByte) {
      verdict.fail(std::string(what) + ": bytes behind the terminator left as the host gave them",
                   std::string(what) + ": byte " + std::to_string(i) + " overwritten");
      // One overwritten byte is enough for the message; the rest would repeat it.
      return;
    }
  }
}

// Opens the library through LoadedModule and looks the exports up itself, so that the ones missing
// can be named; the other checks' loading reports one problem for the whole module.
CheckOutcome checkExports(const std::string& path) {
  Verdict v;
  std::string error;
  std::unique_ptr<LoadedModule> module = LoadedModule::open(path, &error);
  if (!module) {
    v.fail("a loadable module", error);
    return v.outcome();
  }
  std::string all, missing;
  for (const char* name : kiv::kModuleExports) {
    all += (all.empty() ? "" : ", ") + std::string(name);
    if (module->find(name) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  v.holds("exports", missing.empty(), all + " by these names", "missing: " + missing);
  return v.outcome();
}

CheckOutcome checkSdkVersion(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // Has to come before hosted.init(): the point is that the version is answered by a module that
  // nothing has initialised yet.
  v.equal("DLLGetSDKVersion before any other call", kiv::kSdkVersion,
          hosted.exports().getSdkVersion());
  hosted.init();
  v.equal("DLLGetSDKVersion after DLLInit", kiv::kSdkVersion, hosted.exports().getSdkVersion());
  v.noTraps(hosted.host);
  return v.outcome();
}

CheckOutcome checkReferenceNumber(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // Holds only for a module that has just been loaded, so it must stay ahead of the first
  // DLLInitPrivate.
  v.equal("DLLGetReferenceNumber before DLLInitPrivate", 0, hosted.exports().getReferenceNumber());
  v.equal("DLLInitPrivate(services, 7)", 7,
          hosted.exports().initPrivate(hosted.host.services(), 7));
  v.equal("DLLGetReferenceNumber after DLLInitPrivate(services, 7)", 7,
          hosted.exports().getReferenceNumber());
  // A second call must replace the 7 of the first. The value is negative and does not fit into 16
  // bits, so a number that is cut short or loses its sign on the way shows.
  v.equal("DLLInitPrivate(services, -123456)", -123456,
          hosted.exports().initPrivate(hosted.host.services(), -123456));
  v.equal("DLLGetReferenceNumber after DLLInitPrivate(services, -123456)", -123456,
          hosted.exports().getReferenceNumber());
  v.noTraps(hosted.host);
  return v.outcome();
}

CheckOutcome checkInfoRecord(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  v.equal("DLLInit's answer", 1, hosted.init());
  const kiv::PluginInfo& info = hosted.host.info();
  // Negative when the guard bytes behind the record are intact, otherwise the place of the first
  // one written.
  const long written = hosted.host.firstOverwrittenInfoGuardByte();
  const long size = static_cast<long>(sizeof(kiv::PluginInfo));
  v.holds("PluginInfo", written < 0,
          "the host's bytes after its " + std::to_string(size) + " left as they were",
          "byte " + std::to_string(written) + " written, past the record's " +
              std::to_string(size) + " bytes");
  const std::string name = "Kiv Camera DLL", tag = "VEXO", version = "1.00";
  checkInfoText(v, "PluginInfo.name", info.name, &name);
  checkInfoText(v, "PluginInfo.tag", info.tag, &tag);
  checkInfoText(v, "PluginInfo.author", info.author, nullptr);
  checkInfoText(v, "PluginInfo.version", info.version, &version);
  checkInfoText(v, "PluginInfo.contact", info.contact, nullptr);
  v.equal("PluginInfo.infoNumber", 100, info.infoNumber);
  // The facts are added to the finished outcome, so they accompany a failed check as well as a
  // passed one.
  CheckOutcome outcome = v.outcome();
  outcome.facts = {{"name", fieldText(info.name, kiv::kInfoTextSize)},
                   {"tag", fieldText(info.tag, kiv::kInfoTextSize)},
                   {"author", fieldText(info.author, kiv::kInfoTextSize)},
                   {"version", fieldText(info.version, kiv::kInfoTextSize)},
                   {"contact", fieldText(info.contact, kiv::kInfoTextSize)},
                   {"number", std::to_string(info.infoNumber)}};
  return outcome;
}

// Works in two rounds. The first uses the host's own record and looks for missing callbacks and
// stray writes; the second loads the module again and gives it a record that ends at a guard page,
// which shows reads past the end as well. The second is run only when the first found nothing
// wrong.
CheckOutcome checkCallbackRecord(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // The host's table as it was first, for the second initialisation below: a
  // module may have changed the host's own.
  const std::vector<kiv::GenericFunction> services(hosted.host.services(),
                                                   hosted.host.services() + kiv::kHostServiceCount);
  hosted.init();
  for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
    // The answer is not used, so the loop goes on and all the missing callbacks are reported, not
    // just the first.
    needCallback(v, hosted.host, callback.slot);
  }
  // The search runs on past the record's end, so the number tells where the stray write was: from
  // kCallbackRecordSlots on it lies behind the record, from 0 on inside it, and a negative answer
  // means there was none.
  const int slot = hosted.host.firstOverwrittenSlot(0, &isCameraCallbackSlot);
  if (slot >= kCallbackRecordSlots) {
    v.fail("nothing written after the callback record's " + std::to_string(kCallbackRecordSlots) +
               " slots",
           "slot " + std::to_string(slot) + " written, past the record's " +
               std::to_string(kCallbackRecordSlots) + " slots");
  } else if (slot >= 0) {
    v.fail("callback slot " + std::to_string(slot) + " left as the host gave it",
           "callback slot " + std::to_string(slot) + " overwritten");
  }
  // The slot is called only when the record has come through the tests above, not through one that
  // may hold something else.
  if (!v.failed() && hosted.host.hasCallback(kiv::kCallbackQueryZero)) {
    v.equal("CamQueryZero()", 0, hosted.host.queryZero());
  }
  if (v.failed()) return v.outcome();
  // Again, from module load, with a record of the 27 slots the contract
  // guarantees and a no-access page right behind them: a host's record may
  // end there, so the module reads no slot behind it either.
  std::string problem;
  // Loading again drops what the module kept from the first round, its service table and reference
  // number among it.
  if (!hosted.load(path, &problem)) {
    v.fail("a loadable module with the five exports", problem);
    return v.outcome();
  }
  GuardedCallbackRecord record;
  std::memset(record.slots(), StandInHost::kCanaryByte,
              sizeof(kiv::GenericFunction) * GuardedCallbackRecord::kSlots);
  // Uses the copy of the table taken before the first round. The vector lives to the end of the
  // function, so the table is still there while DLLInit runs, even for a module that kept the
  // pointer.
  hosted.exports().initPrivate(services.data(), 7);
  // Calls the export directly to pass the short record in place of the host's. Its answer is not
  // looked at: this round asks just whether the guard was touched.
  hosted.exports().init(record.slots(), &hosted.host.info(), kDefaultHandle);
  GuardFault fault;
  // A fault comes in two kinds: with undone empty, an access hit the guard page; otherwise undone
  // says how the guard itself was taken away.
  if (takeGuardFault(&fault)) {
    v.fail(
        "nothing read or written behind the record's " +
            std::to_string(GuardedCallbackRecord::kSlots) +
            " slots, where a host's callback record may end",
        fault.call + " " +
            (fault.undone.empty() ? fault.access() + ", past the record's " +
                                        std::to_string(GuardedCallbackRecord::kSlots) + " slots"
                                  : fault.undone + ": the guard behind the record is the host's"));
  }
  return v.outcome();
}

// Takes a snapshot of both records from inside HostRegisterType and compares it with what they
// hold after DLLInit. A difference means that the module went on filling them after it had
// registered.
CheckOutcome checkRegistration(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  StandInHost& host = hosted.host;
  host.script().registerTypeAnswer = 0;  // its answer is not looked at
  // DLLInit fills both records before it registers: what they hold while
  // HostRegisterType runs is what they hold once DLLInit has returned.
  kiv::PluginInfo infoThen = {};
  std::vector<kiv::GenericFunction> callbacksThen;
  // The lambda runs in the middle of DLLInit and captures by reference, so infoThen and
  // callbacksThen are declared before the call and outlive it.
  host.script().duringRegisterType = [&] {
    infoThen = host.info();
    callbacksThen.assign(host.callbacks(), host.callbacks() + kCallbackRecordSlots);
  };
  // 0x5EED is an arbitrary handle that must come back as the first argument of HostRegisterType,
  // which is tested below.
  host.initModule(hosted.exports(), 7, 0x5EED);
  // Empty when HostRegisterType was not called at all. There is then no snapshot to compare, and
  // the count of calls below reports the failure.
  if (!callbacksThen.empty()) {
    for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
      const std::size_t slot = static_cast<std::size_t>(callback.slot);
      // A callback stored late shows here as the host's old filling in the snapshot and the
      // module's function in the record.
      if (callbacksThen[slot] != host.callbacks()[slot]) {
        v.fail(
            "callback slot " + std::to_string(slot) + " written before HostRegisterType is called",
            "callback slot " + std::to_string(slot) + " written after HostRegisterType");
        break;
      }
    }
    v.holds("PluginInfo", std::memcmp(&infoThen, &host.info(), sizeof infoThen) == 0,
            "filled before HostRegisterType is called", "filled after HostRegisterType");
  }
  const std::vector<ServiceCall> calls = hosted.host.callsTo(kiv::kSlotRegisterType);
  // The count guards the calls[0] below: with no call there would be no element to read.
  if (v.equal("HostRegisterType calls during DLLInit", 1,
              static_cast<std::int64_t>(calls.size()))) {
    v.equal("HostRegisterType handle", 0x5EED, calls[0].ints[0]);
    v.equalCode("HostRegisterType class", kiv::kClassCamera, static_cast<FourCC>(calls[0].ints[1]));
    v.equalCode("HostRegisterType type", kiv::kTypeKivCam, static_cast<FourCC>(calls[0].ints[2]));
  }
  // The script let the registration answer 0, and DLLInit must go on to its configuration file all
  // the same.
  v.equal("HostFileOpen calls after a registration answered 0", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileOpen).size()));
  v.noTraps(hosted.host);
  return v.outcome();
}

CheckOutcome checkFileSequence(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // Neither answer is looked at: the file is closed, and DLLInit answers 1.
  hosted.host.script().fileProcessAnswer = 0;
  // Both answers have to be in the script before init, since the calls they answer are made during
  // DLLInit.
  hosted.host.script().fileCloseAnswer = 0;
  // The second argument is the reference number; 42 must turn up again as the second word of the
  // CallerContext tested below.
  v.equal("DLLInit's answer", 1, hosted.init("num_: 0\n", 42));
  std::vector<int> order;
  for (const ServiceCall& call : hosted.host.calls()) {
    // Integer reads happen inside HostFileProcess and are left out, so that their number does not
    // matter. A call to any other service stays in the list and breaks the expected order.
    if (call.slot != kiv::kSlotReadInteger) order.push_back(call.slot);
  }
  const std::vector<int> expected = {kiv::kSlotRegisterType, kiv::kSlotFileOpen,
                                     kiv::kSlotFileProcess, kiv::kSlotFileClose};
  // Returns on a wrong order, because the lines below take element 0 of the open, process and
  // close calls and need each to be there.
  if (!v.holds("DLLInit's service calls", order == expected,
               "HostRegisterType, HostFileOpen, HostFileProcess (with the keyword reads), "
               "HostFileClose, whatever HostFileProcess answered (0 here)",
               describeCalls(hosted.host))) {
    return v.outcome();
  }
  const ServiceCall open = hosted.host.callsTo(kiv::kSlotFileOpen)[0];
  const ServiceCall process = hosted.host.callsTo(kiv::kSlotFileProcess)[0];
  const ServiceCall close = hosted.host.callsTo(kiv::kSlotFileClose)[0];
  v.equalText("FileRequest.name", "modules\\KivCam.txt",
              fieldText(open.request.name, kiv::kFileNameSize));
  v.equalText("FileRequest.mode", "rt", fieldText(open.request.mode, kiv::kFileModeSize));
  // Compares addresses, not contents: an equal copy of the request in another place fails too.
  v.holds("the FileRequest of HostFileProcess", process.addresses[1] == open.addresses[0],
          "the one given to HostFileOpen", "another record");
  v.holds("the FileRequest of HostFileClose", close.addresses[0] == open.addresses[0],
          "the one given to HostFileOpen", "another record");
  // All the words are compared as bytes, so those apart from the 42 must be 0 and not left unset.
  const kiv::CallerContext wanted = {{0, 42, 0, 0, 0}};
  v.holds("the CallerContext of HostFileProcess",
          std::memcmp(&process.context, &wanted, sizeof wanted) == 0,
          describeBytes(&wanted, sizeof wanted), describeBytes(&process.context, sizeof wanted));
  // No delivery counts as 0, so a module that read nothing fails here instead of the first element
  // being read from an empty list.
  v.equal("keyword entries the module took", 1,
          hosted.host.deliveries().empty() ? 0 : hosted.host.deliveries()[0].answer);
  v.noTraps(hosted.host);
  return v.outcome();
}

CheckOutcome checkMissingFile(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // No file: HostFileOpen answers 0.
  v.equal("DLLInit's answer without a configuration file", 1, hosted.init());
  // One attempt is required: a module that does not try to open the file fails here, and so does
  // one that tries again after the 0.
  v.equal("HostFileOpen calls", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileOpen).size()));
  // With nothing opened there is nothing to process or to close, so both of these counts must be
  // zero.
  v.equal("HostFileProcess calls after HostFileOpen answered 0", 0,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileProcess).size()));
  v.equal("HostFileClose calls after HostFileOpen answered 0", 0,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileClose).size()));
  v.noTraps(hosted.host);
  return v.outcome();
}

CheckOutcome checkNegativeOpen(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // The text is still given to init below, but the script's -1 takes the place of the usual
  // answer. A module that tests the answer with > 0 would skip the file and fail; one that tests
  // for anything but 0 passes.
  hosted.host.script().overrideFileOpen = true;
  hosted.host.script().fileOpenAnswer = -1;
  v.equal("DLLInit's answer", 1, hosted.init("num_: 0\n"));
  v.equal("HostFileProcess calls after HostFileOpen answered -1", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileProcess).size()));
  v.equal("HostFileClose calls after HostFileOpen answered -1", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileClose).size()));
  return v.outcome();
}

CheckOutcome checkInstances(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // There is no configuration text here, and the reference number 9 is looked for again in the
  // HostNewInstance call below.
  hosted.init("", 9);
  if (!needCallback(v, hosted.host, kiv::kCallbackCreateInstance)) return v.outcome();
  // Near misses that a loose comparison would let through: another letter case in the type or the
  // class, class and type exchanged, a different type, and zeros. One right code must not be
  // enough.
  const struct {
    FourCC classCode, typeCode;
  } others[] = {{kiv::kClassCamera, kiv::makeFourCC("kivC")},
                {kiv::kClassCamera, kiv::makeFourCC("cock")},
                {kiv::makeFourCC("Came"), kiv::kTypeKivCam},
                {kiv::kTypeKivCam, kiv::kClassCamera},
                {0, 0}};
  for (const auto& pair : others) {
    // Drops the calls made so far, those of DLLInit included, so that an empty list speaks for
    // this one request.
    hosted.host.clearRecords();
    // An address the module has no reason to store. Starting from null would hide a module that
    // writes null for a declined request.
    void* untouched = &hosted;
    void* result = untouched;
    hosted.host.createInstance(pair.classCode, pair.typeCode, &result);
    const std::string what = "CamCreateInstance(" + describeCode(pair.classCode) + ", " +
                             describeCode(pair.typeCode) + ")";
    v.holds(what, hosted.host.calls().empty(), "no service call", describeCalls(hosted.host));
    v.holds(what, result == untouched, "*result untouched", "*result written");
  }
  hosted.host.clearRecords();
  void* result = nullptr;
  hosted.host.createInstance(kiv::kClassCamera, kiv::kTypeKivCam, &result);
  const std::vector<ServiceCall> calls = hosted.host.callsTo(kiv::kSlotNewInstance);
  if (v.equal("HostNewInstance calls for \"came\"/\"kivc\"", 1,
              static_cast<std::int64_t>(calls.size()))) {
    v.equal("HostNewInstance's reference number", 9, calls[0].ints[0]);
    // Null is ruled out separately, since a host that gave no block would otherwise match a null
    // result.
    v.holds("*result", result == calls[0].addressAnswer && result != nullptr,
            "the block HostNewInstance gave", "another value");
    // The block just handed out is the last in the list. Its first word is where the module must
    // have put the type code; the test keeps back() off an empty list.
    if (!hosted.host.instanceBlocks().empty()) {
      v.equalCode("the block's first word", kiv::kTypeKivCam, hosted.host.instanceBlocks().back());
    }
  }
  v.noTraps(hosted.host);
  return v.outcome();
}

// DLLKill does nothing: after a full initialisation it calls no service and
// leaves both records as DLLInit left them.
CheckOutcome checkKill(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // A configuration with an entry gives the module something that a kill could wrongly clear or
  // hand back.
  hosted.init(configText({{"Kept", 1, 2, 3}}));
  StandInHost& host = hosted.host;
  std::vector<kiv::GenericFunction> callbacks(host.callbacks(),
                                              host.callbacks() + kCallbackRecordSlots);
  const kiv::PluginInfo info = host.info();
  // Must come after init and right before the kill, so that a service call found afterwards was
  // made by DLLKill.
  host.clearRecords();
  hosted.exports().kill();
  v.holds("service calls during DLLKill", host.calls().empty(), "none", describeCalls(host));
  // Compares the slots with the copy made before the kill and stops at the first that differs.
  for (int slot = 0; slot < kCallbackRecordSlots; ++slot) {
    if (host.callbacks()[slot] != callbacks[static_cast<std::size_t>(slot)]) {
      v.fail("callback slot " + std::to_string(slot) + " left by DLLKill as DLLInit wrote it",
             "callback slot " + std::to_string(slot) + " written by DLLKill");
      break;
    }
  }
  // A byte comparison also covers what lies behind the terminators of the texts, which a
  // comparison of strings would pass over.
  v.holds("PluginInfo", std::memcmp(&info, &host.info(), sizeof info) == 0,
          "left by DLLKill as DLLInit wrote it", "written by DLLKill");
  return v.outcome();
}

CheckOutcome checkDisplayName(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init();
  if (!needCallback(v, hosted.host, kiv::kCallbackGetName)) return v.outcome();
  // The name is 10 characters long. 16 leaves room and must be padded with zeros, 10 fits the text
  // without a NUL, 4 cuts it to "Kiv ", and 0 must write nothing.
  const std::uint32_t lengths[] = {16, 10, 4, 0};
  // What the first 16 bytes must then hold; '#' is a byte left untouched.
  const std::string expectedBytes[] = {std::string("Kiv Camera\0\0\0\0\0\0", 16),
                                       "Kiv Camera######", "Kiv ############", "################"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Larger than the greatest length asked for, so a write past length lands in the buffer, where
    // it replaces a '#' and is seen.
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    const std::uint32_t length = lengths[i];
    char* answer = hosted.host.getName(buffer, length);
    const std::string what = "CamGetName(buffer, " + std::to_string(length) + ")";
    v.holds(what + "'s answer", answer == buffer, "buffer", "another address");
    const std::string seen(buffer, sizeof buffer);
    // The 16 expected bytes and 8 untouched ones make up the 24 of the buffer. Both strings are
    // built with explicit sizes where they hold NULs, so the padding is compared and does not end
    // the text.
    const std::string wanted = expectedBytes[i] + "########";
    v.holds(what, seen == wanted, describeBytes(wanted.data(), wanted.size()),
            describeBytes(seen.data(), seen.size()));
  }
  v.noTraps(hosted.host);
  return v.outcome();
}

// The services of a table the host has changed after handing it over: each
// counts the calls that still reach it and answers a zero of its type.
int staleTableCalls = 0;

template <typename Fn>
struct StaleService;
template <typename R, typename... Args>
struct StaleService<R(KIV_CDECL*)(Args...)> {
  static R KIV_CDECL call(Args...) {
    ++staleTableCalls;
    // R() is zero for a number and null for a pointer, and it is also valid when R is void.
    return R();
  }
};

template <typename Fn>
void putStale(kiv::GenericFunction* table, int slot) {
  // The slot holds a generic pointer, so the compiler cannot tell a wrong Fn from a right one: the
  // type given here must be the one the module uses for that slot.
  table[slot] = reinterpret_cast<kiv::GenericFunction>(&StaleService<Fn>::call);
}

// Every contract slot of table: a stale service of the slot's own type. The
// other slots keep the host's traps.
void makeStale(kiv::GenericFunction* table) {
  using namespace kiv;
  // The list has to follow the contract. A slot left out would keep the host's working service,
  // and a module calling it through the old table would not be counted.
  putStale<HostNewInstanceFn>(table, kSlotNewInstance);
  putStale<HostRegisterTypeFn>(table, kSlotRegisterType);
  putStale<HostFileOpenFn>(table, kSlotFileOpen);
  putStale<HostFileCloseFn>(table, kSlotFileClose);
  putStale<HostFileProcessFn>(table, kSlotFileProcess);
  putStale<HostReadIntegerFn>(table, kSlotReadInteger);
  putStale<HostReadRealFn>(table, kSlotReadReal);
  putStale<HostReadTextFn>(table, kSlotReadText);
  putStale<HostGetObjectFn>(table, kSlotGetObject);
  putStale<HostGetObjectAngleFn>(table, kSlotGetObjectAngle);
  putStale<HostGetObjectNameFn>(table, kSlotGetObjectName);
  putStale<HostAdjustFn>(table, kSlotAdjust);
  putStale<HostCombineFn>(table, kSlotCombine);
  putStale<HostFallbackFn>(table, kSlotFallback);
  putStale<HostActiveTypeFn>(table, kSlotActiveType);
  putStale<HostApplyViewFn>(table, kSlotApplyView);
}

// A slot of the service table as messages name it: "service slot 29 (HostFileOpen)".
std::string serviceSlotText(int slot) {
  const char* name = serviceName(slot);
  return "service slot " + std::to_string(slot) +
         (name[0] != '\0' ? std::string(" (") + name + ")" : std::string());
}

// Holds that table is still what original was: the module MUST only read the
// service table it is handed. Names the first slot written and how many were.
void checkTableUnchanged(Verdict& v, const std::string& when, const kiv::GenericFunction* table,
                         const kiv::GenericFunction* original) {
  // -1 stands for no change. The loop does not stop at the first difference, since the message
  // also says how many slots were written.
  int first = -1;
  std::size_t changed = 0;
  for (int slot = 0; slot < kiv::kHostServiceCount; ++slot) {
    if (table[slot] == original[slot]) continue;
    if (first < 0) first = slot;
    ++changed;
  }
  if (first < 0) return;
  const std::string what = "the service table given to DLLInitPrivate, " + when;
  v.fail(what + ": left as the host gave it",
         what + ": " + serviceSlotText(first) + " overwritten" +
             (changed > 1 ? " (" + plural(changed, "slot", "slots") + " in all)" : std::string()));
}

// Hands over a guarded table, changes it behind the module's back and then runs DLLInit. A module
// with its own copy still reaches the real services; one that kept the pointer reaches the
// counting ones.
CheckOutcome checkOwnServiceCopy(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // Added to the host directly, because this check calls the exports itself and does not go
  // through hosted.init.
  hosted.host.addFile("modules\\KivCam.txt", configText({{"Probe", 1, 2, 3}}));
  // The table handed to DLLInitPrivate is overwritten once it returns, but kept
  // alive as long as the module may be: one that kept the pointer instead of a
  // copy calls the stale services and is seen doing so, instead of reading
  // freed memory. Before and after, the table is compared with what the host
  // put in it, so that a module that writes into it is seen too.
  // The table is read-only from before DLLInitPrivate (which copies it) on: a
  // write into it, even of the value already there, faults, and is named by
  // the slot written.
  static GuardedServiceTable table;
  kiv::GenericFunction* const handed = table.slots();
  static kiv::GenericFunction original[kiv::kHostServiceCount];
  // The table is static and is left read-only at the end of a run, so a second run in the same
  // process has to open it before filling it.
  table.setWritable(true);
  std::copy(hosted.host.services(), hosted.host.services() + kiv::kHostServiceCount, handed);
  // Kept apart from the guarded table as the reference for checkTableUnchanged, which also finds a
  // changed slot when no fault was raised.
  std::copy(handed, handed + kiv::kHostServiceCount, original);
  table.setWritable(false);
  hosted.exports().initPrivate(handed, 5);
  // A write the guard over the host's table stopped, or the guard undone.
  const auto failOnTableFault = [&v](const GuardFault& fault) {
    v.fail(
        "the service table given to DLLInitPrivate: only read (the host's table; the module "
        "works from its own copy)",
        fault.call + " " +
            (fault.undone.empty() ? fault.access() + " of the host's table"
                                  : fault.undone + ": the guard over the host's table is the "
                                                   "host's"));
  };
  GuardFault fault;
  // Asked right after the call, so that the fault is put down to DLLInitPrivate and not to DLLInit
  // later. The check ends here, as the rule is already broken.
  if (takeGuardFault(&fault)) {
    failOnTableFault(fault);
    return v.outcome();
  }
  checkTableUnchanged(v, "after DLLInitPrivate", handed, original);
  table.setWritable(true);
  makeStale(handed);
  // The reference must follow the host's own change, or checkTableUnchanged would blame the module
  // for the slots that makeStale replaced.
  std::copy(handed, handed + kiv::kHostServiceCount, original);
  table.setWritable(false);
  // The counter is global and may still hold the calls of an earlier run.
  staleTableCalls = 0;
  kiv::PluginInfo& info = hosted.host.info();
  // DLLInit is called directly below, so the record gets its filling of canary bytes here.
  std::memset(&info, StandInHost::kCanaryByte, sizeof info);
  // DLLInitPrivate is not called again before this: the module has to work with what it kept from
  // the first call, and a fresh table would hide a kept pointer.
  const std::int32_t answer = hosted.exports().init(hosted.host.callbacks(), &info, kDefaultHandle);
  // Does not return, unlike the test after DLLInitPrivate: DLLInit has already run, and the counts
  // below still tell which table it used.
  if (takeGuardFault(&fault)) {
    failOnTableFault(fault);
  }
  v.equal("DLLInit's answer", 1, answer);
  checkTableUnchanged(v, "during DLLInit", handed, original);
  // Zero alone would also fit a module that called nothing, so the two counts after it require
  // that one open and one registration did reach the host's real services.
  v.equal("calls through the table given to DLLInitPrivate, after the host changed it", 0,
          staleTableCalls);
  v.equal("HostFileOpen calls through the module's own copy", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotFileOpen).size()));
  v.equal("HostRegisterType calls through the module's own copy", 1,
          static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotRegisterType).size()));
  return v.outcome();
}

}  // namespace

const std::vector<ContractCheck>& boundaryChecks() {
  // Every check that calls DLLInit comes after info-record, the first to call
  // it: when DLLInit crashes or hangs there, it would in each of them.
  const char* const kAfterInit = "info-record";
  // Built from the same list that checkCallbackRecord uses, so the summary cannot drift from the
  // check. It is static because the row below stores its c_str(), which must stay valid as long as
  // the list of checks.
  static const std::string callbackRecordSummary = [] {
    std::string slots;
    for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
      if (!slots.empty()) slots += ", ";
      slots += std::to_string(callback.slot);
    }
    return "DLLInit writes callback slots " + slots + " and no other";
  }();
  // The prerequisites follow what a check calls. info-record needs exports to have passed, while
  // the checks that call DLLInit ask no more than that info-record came back, so a wrong text in
  // the record does not hold them up. reference-number does not call DLLInit and so waits for
  // exports alone.
  static const std::vector<ContractCheck> checks = {
      {"exports", "the five exports are found by their exact names", &checkExports},
      {"sdk-version", "DLLGetSDKVersion answers 200, before and after initialisation",
       &checkSdkVersion, kAfterInit, Prerequisite::kReturned},
      {"reference-number",
       "the reference number is 0 before DLLInitPrivate and the given one after",
       &checkReferenceNumber, "exports", Prerequisite::kPassed},
      {"info-record", "DLLInit fills the information record's texts and number, nothing else",
       &checkInfoRecord, "exports", Prerequisite::kPassed},
      {"callback-record", callbackRecordSummary.c_str(), &checkCallbackRecord, kAfterInit,
       Prerequisite::kReturned},
      {"registration", "DLLInit registers type \"kivc\" of class \"came\" with its handle",
       &checkRegistration, kAfterInit, Prerequisite::kReturned},
      {"file-request", "open, process, close of \"modules\\KivCam.txt\" with one request",
       &checkFileSequence, kAfterInit, Prerequisite::kReturned},
      {"missing-file", "without the file DLLInit answers 1 and neither processes nor closes",
       &checkMissingFile, kAfterInit, Prerequisite::kReturned},
      {"negative-open", "a negative answer of HostFileOpen counts as opened", &checkNegativeOpen,
       kAfterInit, Prerequisite::kReturned},
      {"instances", "instances for \"came\"/\"kivc\" only, tagged \"kivc\"", &checkInstances,
       kAfterInit, Prerequisite::kReturned},
      {"display-name", "CamGetName copies \"Kiv Camera\" as strncpy does", &checkDisplayName,
       kAfterInit, Prerequisite::kReturned},
      {"own-service-copy",
       "the module keeps its own copy of the service table and never writes the host's",
       &checkOwnServiceCopy, kAfterInit, Prerequisite::kReturned},
      {"kill", "DLLKill does nothing: no service call, both records as DLLInit left them",
       &checkKill, kAfterInit, Prerequisite::kReturned},
  };
  return checks;
}

}  // namespace kivhost
