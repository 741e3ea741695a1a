/*
 * Plays the host's side for a plugin module: it fills a table of service functions, hands it to
 * the module, calls the callbacks the module stores in return and records what the module asks
 * for. Control runs both ways: serveFileProcess parses an open file, deliver passes each entry to
 * the module's keyword callback, and that callback reads the values back through the serveRead
 * methods. initModule has to run before the callbacks are used. Many answers come from script_,
 * and the records stay until clearRecords empties them.
 */
#include "host/core/stand_in_host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/core/module_call.h"
#include "host/core/text_file.h"

namespace kivhost {
namespace {

// The host constructed last, which receives the calls made through the table. The trampolines and
// traps follow this pointer without a null test, so a module must make no service call once that
// host is destroyed.
StandInHost* activeHost = nullptr;

// ---- Trampolines: the functions the table holds -----------------------------
// Named as in the slot list of kivcam/services.h; each has the exact type of
// its slot (kContract below checks it) and forwards to the active host.
namespace trampoline {

void* KIV_CDECL NewInstance(std::int32_t referenceNumber) {
  return activeHost->serveNewInstance(referenceNumber);
}
std::int32_t KIV_CDECL RegisterType(std::int32_t handle, kiv::FourCC cls, kiv::FourCC type) {
  return activeHost->serveRegisterType(handle, cls, type);
}
std::int32_t KIV_CDECL FileOpen(kiv::FileRequest* request) {
  return activeHost->serveFileOpen(request);
}
std::int32_t KIV_CDECL FileClose(kiv::FileRequest* request) {
  return activeHost->serveFileClose(request);
}
std::int32_t KIV_CDECL FileProcess(kiv::CallerContext* context, kiv::FileRequest* request) {
  return activeHost->serveFileProcess(context, request);
}
std::int32_t KIV_CDECL ReadInteger(std::int32_t* destination, kiv::ReaderHandle reader) {
  return activeHost->serveReadInteger(destination, reader);
}
std::int32_t KIV_CDECL ReadReal(double* destination, kiv::ReaderHandle reader) {
  return activeHost->serveReadReal(destination, reader);
}
std::int32_t KIV_CDECL ReadText(char* destination, std::int32_t length, kiv::ReaderHandle reader) {
  return activeHost->serveReadText(destination, length, reader);
}
std::int32_t KIV_CDECL GetObject(kiv::ObjectRef* ref) {
  return activeHost->serveGetObject(ref);
}
std::int32_t KIV_CDECL GetObjectAngle(kiv::ObjectRef* ref, float* degrees) {
  return activeHost->serveGetObjectAngle(ref, degrees);
}
std::int32_t KIV_CDECL GetObjectName(kiv::ObjectRef* ref, char* destination, std::int32_t length) {
  return activeHost->serveGetObjectName(ref, destination, length);
}
double KIV_CDECL Adjust(float value) {
  return activeHost->serveAdjust(value);
}
kiv::Vec3 KIV_CDECL Combine(const kiv::Vec3* base, const kiv::Vec3* offset) {
  return activeHost->serveCombine(base, offset);
}
std::int32_t KIV_CDECL Fallback(kiv::FourCC code) {
  return activeHost->serveFallback(code);
}
kiv::FourCC KIV_CDECL ActiveType() {
  return activeHost->serveActiveType();
}
std::int32_t KIV_CDECL ApplyView(float scaled, float viewAngle, std::int32_t reserved) {
  return activeHost->serveApplyView(scaled, viewAngle, reserved);
}

}  // namespace trampoline

// A slot outside the contract: records its index and answers 0. It reads no
// argument, so under cdecl (the caller cleans the stack) any call is safe.
template <int Slot>
std::int32_t KIV_CDECL trap() {
  activeHost->serveTrap(Slot);
  return 0;
}

// Each slot gets its own instance of trap, because a function called through the table is not told
// which slot it was taken from: the entry at slot 5 is trap<5>, which reports 5. The table needs
// room for sizeof...(Slots) entries.
template <int... Slots>
void fillTraps(kiv::GenericFunction* table, std::integer_sequence<int, Slots...>) {
  const kiv::GenericFunction traps[] = {reinterpret_cast<kiv::GenericFunction>(&trap<Slots>)...};
  for (std::size_t slot = 0; slot < sizeof...(Slots); ++slot) table[slot] = traps[slot];
}

// One row of kContract. The name must not be empty, because isContractSlot takes an empty name to
// mean that no row matched; the function is the trampoline cast to the table's common pointer
// type.
struct ContractService {
  int slot;
  const char* name;
  kiv::GenericFunction function;
};

// Every service of the slot list, each at its slot with its trampoline.
const ContractService kContract[] = {
#define KIV_CONTRACT_SERVICE(slot, name, result, parameters) \
  {slot, "Host" #name,                                       \
   reinterpret_cast<kiv::GenericFunction>(static_cast<kiv::Host##name##Fn>(&trampoline::name))},
    KIV_HOST_SERVICES(KIV_CONTRACT_SERVICE)
#undef KIV_CONTRACT_SERVICE
};

// Copies up to the first NUL but never past the field. A field without a NUL gives a string of
// exactly size bytes, which is how resolve recognises an unterminated name.
std::string requestText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// The names of the callbacks as calls into the module are marked.
constexpr char kCreateInstanceCall[] = "CamCreateInstance (callback slot 4)";
constexpr char kReadKeywordCall[] = "CamReadKeyword (callback slot 8)";
constexpr char kKeyDownCall[] = "CamKeyDown (callback slot 17)";
constexpr char kComputeFrameCall[] = "CamComputeFrame (callback slot 24)";
constexpr char kQueryZeroCall[] = "CamQueryZero (callback slot 25)";
constexpr char kGetNameCall[] = "CamGetName (callback slot 26)";

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Compares the whole mode, so "r+" fails just as "w" does.
bool isReadingMode(const std::string& mode) {
  return mode == "r" || mode == "rt" || mode == "rb";
}

}  // namespace

// Searches the rows one by one. A slot without a row, negative numbers included, gives "" and not
// null, so a caller may look at the first character at once.
const char* serviceName(int slot) {
  for (const ContractService& service : kContract) {
    if (service.slot == slot) return service.name;
  }
  return "";
}

bool isContractSlot(int slot) {
  return serviceName(slot)[0] != '\0';
}

StandInHost::StandInHost() {
  // Traps go into the whole table first and the contract's trampolines then replace theirs; in the
  // other order the traps would overwrite the real services.
  fillTraps(services_, std::make_integer_sequence<int, kiv::kHostServiceCount>());
  for (const ContractService& service : kContract) services_[service.slot] = service.function;
  // Null callbacks make hasCallback answer false until initModule has run.
  std::memset(&callbackRecord_, 0, sizeof callbackRecord_);
  // canary_ is a function pointer whose bytes are all kCanaryByte. initModule spreads the same
  // byte over the callback record, so a slot the module left alone compares equal to canary_.
  std::memset(&canary_, kCanaryByte, sizeof canary_);
  std::memset(&infoRecord_, 0, sizeof infoRecord_);
  activeHost = this;
}

// A newer host may have taken over activeHost in the meantime; an older one that ends must then
// leave the pointer alone.
StandInHost::~StandInHost() {
  if (activeHost == this) activeHost = nullptr;
}

// The key must be spelled as the module's request will spell it, backslashes included. Adding a
// name again replaces the contents for later opens, while a file already open keeps the old text
// through its own shared pointer.
void StandInHost::addFile(const std::string& hostName, std::string contents) {
  memoryFiles_[hostName] = std::make_shared<const std::string>(std::move(contents));
}

// A long name is cut to kObjectNameSize - 1 bytes. With the field zeroed first, the stored name
// ends in a NUL whatever its length, which is what terminated promises to serveGetObjectName.
void StandInHost::setObject(const std::string& name, float angleDegrees) {
  std::memset(object_.name, 0, sizeof object_.name);
  std::memcpy(object_.name, name.data(),
              name.size() < kiv::kObjectNameSize ? name.size() : kiv::kObjectNameSize - 1);
  object_.terminated = true;
  object_.angle = angleDegrees;
}

std::int32_t StandInHost::initModule(const PluginExports& exports, std::int32_t referenceNumber,
                                     std::int32_t handle) {
  // Both records are refilled at each initialisation, so callbacks from an earlier one do not
  // linger, and a slot set to null can be told from one that was never written.
  std::memset(&callbackRecord_, kCanaryByte, sizeof callbackRecord_);
  std::memset(&infoRecord_, kCanaryByte, sizeof infoRecord_);
  // The module receives the service table before init is called, so its init can already use the
  // services.
  exports.initPrivate(services_, referenceNumber);
  return exports.init(callbackRecord_.callbacks, &infoRecord_.info, handle);
}

// Null and the canary both count as no callback. The range test comes first, so that an index
// outside the record is not read.
bool StandInHost::hasCallback(int slot) const {
  return slot >= 0 && slot < kCallbackRecordSlots && callbackRecord_.callbacks[slot] != nullptr &&
         callbackRecord_.callbacks[slot] != canary_;
}

// The slot is ignored because one canary value serves them all.
kiv::GenericFunction StandInHost::callbackCanary(int) const {
  return canary_;
}

// Treats the record and the guard behind it as one run of slots: index kCallbackRecordSlots is
// guard[0]. The caller keeps slot from 0 up to, but not including, kCallbackRecordSlots +
// kCallbackGuardSlots.
kiv::GenericFunction StandInHost::slotAt(int slot) const {
  return slot < kCallbackRecordSlots ? callbackRecord_.callbacks[slot]
                                     : callbackRecord_.guard[slot - kCallbackRecordSlots];
}

// Returns the first slot at or after from that no longer holds the canary, or -1. To find the next
// one, call again with the result plus one. A null written by the module counts as an overwrite.
int StandInHost::firstOverwrittenSlot(int from, bool (*mayWrite)(int slot)) const {
  for (int slot = from < 0 ? 0 : from; slot < kCallbackRecordSlots + kCallbackGuardSlots; ++slot) {
    // mayWrite is asked only about slots of the record itself; a changed guard slot is reported
    // whatever mayWrite would say.
    if (slot < kCallbackRecordSlots && mayWrite(slot)) continue;
    const kiv::GenericFunction value = slotAt(slot);
    if (std::memcmp(&value, &canary_, sizeof value) != 0) return slot;
  }
  return -1;
}

// The result is an offset from the start of InfoRecord, not an index into the guard: a change to
// guard[0] gives offsetof(InfoRecord, guard). -1 means that the guard is intact.
long StandInHost::firstOverwrittenInfoGuardByte() const {
  for (std::size_t i = 0; i < kInfoGuardBytes; ++i) {
    if (infoRecord_.guard[i] != kCanaryByte) {
      return static_cast<long>(offsetof(InfoRecord, guard) + i);
    }
  }
  return -1;
}

// This method and the five callback methods below it take the stored pointer without asking
// hasCallback, so a caller should ask first, as deliver does.
void StandInHost::createInstance(kiv::FourCC classCode, kiv::FourCC typeCode, void** result) {
  callModule<kiv::CamCreateInstanceFn>("CamCreateInstance", kCreateInstanceCall,
                                       callbackRecord_.callbacks[kiv::kCallbackCreateInstance],
                                       classCode, typeCode, result);
}

std::int32_t StandInHost::readKeyword(kiv::ReaderHandle reader, kiv::FourCC keyword) {
  return callModule<kiv::CamReadKeywordFn>("CamReadKeyword", kReadKeywordCall,
                                           callbackRecord_.callbacks[kiv::kCallbackReadKeyword], 0,
                                           reader, keyword);
}

void StandInHost::keyDown(std::int32_t key) {
  callModule<kiv::CamKeyDownFn>("CamKeyDown", kKeyDownCall,
                                callbackRecord_.callbacks[kiv::kCallbackKeyDown], key);
}

std::int32_t StandInHost::computeFrame(const kiv::Vec3* base, const kiv::Vec3* reference,
                                       kiv::Vec3* position) {
  return callModule<kiv::CamComputeFrameFn>("CamComputeFrame", kComputeFrameCall,
                                            callbackRecord_.callbacks[kiv::kCallbackComputeFrame],
                                            0, base, reference, position);
}

std::int32_t StandInHost::queryZero() {
  return callModule<kiv::CamQueryZeroFn>("CamQueryZero", kQueryZeroCall,
                                         callbackRecord_.callbacks[kiv::kCallbackQueryZero]);
}

char* StandInHost::getName(char* buffer, std::uint32_t length) {
  return callModule<kiv::CamGetNameFn>("CamGetName", kGetNameCall,
                                       callbackRecord_.callbacks[kiv::kCallbackGetName], 0, buffer,
                                       length);
}

// Offers one entry to the module and returns its answer. The module is given only a handle and the
// keyword; it fetches the values by calling the serveRead methods with that handle while
// readKeyword is still running.
std::int32_t StandInHost::deliver(const ConfigEntry& entry, const std::string& file) {
  if (!hasCallback(kiv::kCallbackReadKeyword)) {
    fileProblems_.push_back("the module stored no keyword callback; entry " + entry.keywordText +
                            " not delivered");
    return 0;
  }
  EntryReader entryReader(entry, file, recording_ ? &diagnostics_ : nullptr);
  // A module may process another file from inside its keyword callback, which brings control back
  // here. The outer reader and handle are kept so that the outer entry can still be read
  // afterwards. Say the outer handle is 5: the nested entry gets 6, reads with 5 are refused
  // meanwhile, and 5 works again once the nested delivery ends.
  EntryReader* const outerReader = currentReader_;
  const kiv::ReaderHandle outerHandle = currentHandle_;
  currentReader_ = &entryReader;
  // nextHandle_ is not wound back after a delivery, so a handle the module kept from an earlier
  // entry does not match a later one.
  currentHandle_ = nextHandle_++;
  const std::int32_t answer = readKeyword(currentHandle_, entry.keyword);
  currentReader_ = outerReader;
  currentHandle_ = outerHandle;
  // finish runs only for an entry the module accepted. It comes before consumed() is read for the
  // record below; a refused entry is recorded too, with its answer 0.
  if (answer != 0) entryReader.finish();
  deliveries_.push_back(
      {entry.keyword, entry.line, entry.column, answer, entryReader.consumed(), entry.valueCount});
  return answer;
}

// Returns copies, in the order of the calls, so the result stays valid when more calls are logged
// or the records are cleared.
std::vector<ServiceCall> StandInHost::callsTo(int slot) const {
  std::vector<ServiceCall> found;
  for (const ServiceCall& call : calls_) {
    if (call.slot == slot) found.push_back(call);
  }
  return found;
}

// Empties only the records; open files, the script and the object keep their state. Emptying
// calls_ also makes room again under kMaxRecordedCalls.
void StandInHost::clearRecords() {
  calls_.clear();
  trapHits_.clear();
  deliveries_.clear();
  diagnostics_.clear();
  fileProblems_.clear();
}

// Starts the record of a call and returns it for the service to fill in. The reference is good
// only until the next logCall, which may move the vector's elements or reuse scratch_.
ServiceCall& StandInHost::logCall(int slot) {
  // Past the cap (or with recording off) a call's record is written into
  // scratch: a module's millions of reads cannot exhaust memory.
  if (!recording_ || calls_.size() >= kMaxRecordedCalls) {
    scratch_.slot = slot;
    // The counts have to restart at zero: services append at ints[intCount++] and the like, so
    // counts left from earlier calls would soon run past the arrays.
    scratch_.intCount = scratch_.realCount = scratch_.addressCount = 0;
    return scratch_;
  }
  calls_.emplace_back();
  calls_.back().slot = slot;
  return calls_.back();
}

// ---- Services -------------------------------------------------------------------

void* StandInHost::serveNewInstance(std::int32_t referenceNumber) {
  ServiceCall& call = logCall(kiv::kSlotNewInstance);
  call.ints[call.intCount++] = referenceNumber;
  void* block = nullptr;
  // Without this setting the module gets a null block, so its handling of a host that gives no
  // instance can be exercised.
  if (script_.giveInstanceBlock) {
    instanceBlocks_.push_back(0xCCCCCCCCu);  // filled so that the tag's write shows
    block = &instanceBlocks_.back();
  }
  call.addressAnswer = block;
  return block;
}

std::int32_t StandInHost::serveRegisterType(std::int32_t handle, kiv::FourCC cls,
                                            kiv::FourCC type) {
  ServiceCall& call = logCall(kiv::kSlotRegisterType);
  call.ints[call.intCount++] = handle;
  call.ints[call.intCount++] = cls;
  call.ints[call.intCount++] = type;
  call.answer = script_.registerTypeAnswer;
  return script_.registerTypeAnswer;
}

// Decides whether a request may be served and from where. True with an empty *path means a file
// added by addFile, true with a path means a file under root_, and false leaves the reason in
// *problem. Nothing is opened here.
bool StandInHost::resolve(const kiv::FileRequest& request, std::string* path,
                          std::string* problem) const {
  const std::string name = requestText(request.name, sizeof request.name);
  const std::string mode = requestText(request.mode, sizeof request.mode);
  // This test precedes the others because their messages quote the name, which is only known to be
  // complete once its NUL has been found.
  if (name.size() == sizeof request.name) {
    *problem = "file request refused: its name is not NUL-terminated within 64 bytes";
    return false;
  }
  if (!isReadingMode(mode)) {
    *problem =
        "file request for " + name + " refused: mode '" + mode + "' is not reading (r, rt or rb)";
    return false;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits the name at its backslashes: "Config\cam.txt" gives "Config" and "cam.txt". After the
  // last backslash find returns npos, and substr then takes all that remains. An empty name gives
  // one empty part, which the next loop refuses.
  for (;;) {
    const std::size_t slash = name.find('\\', start);
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An empty part comes from a leading, trailing or doubled backslash. A slash could hide further
  // folders inside one part, and a colon could name a drive, as in "C:". Files held in memory are
  // looked up only afterwards, so their names must pass the same test.
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("/:") != std::string::npos) {
      *problem = "file request for " + name + " refused: the path leaves the game folder";
      return false;
    }
  }
  // Files in memory take precedence over files of the same name under root_.
  if (memoryFiles_.count(name) != 0) {
    *path = "";
    return true;
  }
  // With no root folder, the files in memory are all there is.
  if (root_.empty()) {
    *problem = "no such file: " + name;
    return false;
  }
  // The file is opened, and its final path compared with the root's, only
  // when the module opens it (readRegularFileWithin): a link inside the folder
  // may still point out of it.
  std::string file = root_;
  // The parts are joined with the system's own separator, so "Config\cam.txt" becomes root_ +
  // "/Config/cam.txt" outside Windows.
  for (const std::string& part : parts) file += std::string(1, kPathSeparator) + part;
  *path = file;
  return true;
}

// Loads the whole file at once and keeps it in openFiles_ under the requested name;
// serveFileProcess and serveFileClose find it by that name. Opening a name again replaces its
// entry. The request must not be null.
std::int32_t StandInHost::serveFileOpen(kiv::FileRequest* request) {
  ServiceCall& call = logCall(kiv::kSlotFileOpen);
  call.addresses[call.addressCount++] = request;
  // The request is copied, since the module may change or reuse its memory after the call while
  // the record is still to be examined.
  call.request = *request;
  std::int32_t answer = 0;
  std::string path;
  std::string problem;
  const std::string name = requestText(request->name, sizeof request->name);
  if (resolve(*request, &path, &problem)) {
    // An empty path is resolve's sign for a file held in memory.
    if (path.empty()) {
      openFiles_[name] = {name, memoryFiles_[name]};  // shared, not copied
      answer = 1;
    } else {
      std::string contents;
      if (readRegularFileWithin(root_, path, &contents, &problem)) {
        openFiles_[name] = {path, std::make_shared<const std::string>(std::move(contents))};
        answer = 1;
      } else if (problem == "no such file") {
        fileProblems_.push_back("no such file: " + name + " (looked for " + path + ")");
      } else {
        fileProblems_.push_back("file request for " + name + " refused: " + path + " " + problem);
      }
    }
  } else {
    fileProblems_.push_back(problem);
  }
  // The override changes only the answer: a file that was loaded stays in openFiles_ even when the
  // module is told that opening failed.
  if (script_.overrideFileOpen) answer = script_.fileOpenAnswer;
  call.answer = answer;
  return answer;
}

// Closing a name that is not open erases nothing and is not reported; the answer comes from the
// script either way.
std::int32_t StandInHost::serveFileClose(kiv::FileRequest* request) {
  ServiceCall& call = logCall(kiv::kSlotFileClose);
  call.addresses[call.addressCount++] = request;
  call.request = *request;
  openFiles_.erase(requestText(request->name, sizeof request->name));
  call.answer = script_.fileCloseAnswer;
  return script_.fileCloseAnswer;
}

// Parses the open file and delivers its entries in turn, so the module's keyword callback runs
// many times before this call returns.
std::int32_t StandInHost::serveFileProcess(kiv::CallerContext* context, kiv::FileRequest* request) {
  {
    ServiceCall& call = logCall(kiv::kSlotFileProcess);
    call.addresses[call.addressCount++] = context;
    call.addresses[call.addressCount++] = request;
    if (context != nullptr) call.context = *context;
    call.request = *request;
    call.answer = script_.fileProcessAnswer;
  }  // the deliveries below add calls: the reference above would dangle
  const std::string name = requestText(request->name, sizeof request->name);
  // The name must be the one used for opening. An unopened file is reported and answered with 0,
  // whatever the script says.
  const auto open = openFiles_.find(name);
  if (open == openFiles_.end()) {
    fileProblems_.push_back("process of " + name + ", which is not open");
    return 0;
  }
  // The entries are parsed one at a time as they are delivered, and their
  // values read from the text as the module reads them, so that memory does
  // not grow with the file. The text is held here as well, so a module that
  // closes the file while its entries are delivered takes nothing from under
  // them.
  const std::string displayName = open->second.displayName;
  const std::shared_ptr<const std::string> contents = open->second.contents;
  // The record shares ownership of the text, so the contents can still be examined after the
  // module has closed the file.
  processedFiles_.push_back({displayName, contents});
  ConfigParser parser(*contents, displayName, recording_ ? &diagnostics_ : nullptr);
  ConfigEntry entry;
  while (parser.next(&entry)) deliver(entry, displayName);
  return script_.fileProcessAnswer;
}

// Accepts only the handle of the entry being delivered at this moment. Outside a delivery, or with
// an outer or earlier entry's handle, it notes a problem and returns null, which the serveRead
// methods turn into the answer 0.
EntryReader* StandInHost::reader(kiv::ReaderHandle handle) {
  if (currentReader_ == nullptr || handle != currentHandle_) {
    fileProblems_.push_back("read with reader handle " + std::to_string(handle) +
                            ", which names no entry being delivered");
    return nullptr;
  }
  return currentReader_;
}

std::int32_t StandInHost::serveReadInteger(std::int32_t* destination, kiv::ReaderHandle handle) {
  ServiceCall& call = logCall(kiv::kSlotReadInteger);
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = handle;
  // When the script makes reads fail, reader is not called at all: the entry's values stay unread
  // and no problem is noted about the handle.
  EntryReader* entryReader = script_.readsFail ? nullptr : reader(handle);
  const std::int32_t answer =
      entryReader != nullptr && entryReader->readInteger(destination) ? 1 : 0;
  call.answer = answer;
  return answer;
}

std::int32_t StandInHost::serveReadReal(double* destination, kiv::ReaderHandle handle) {
  ServiceCall& call = logCall(kiv::kSlotReadReal);
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = handle;
  EntryReader* entryReader = script_.readsFail ? nullptr : reader(handle);
  const std::int32_t answer = entryReader != nullptr && entryReader->readReal(destination) ? 1 : 0;
  call.answer = answer;
  return answer;
}

std::int32_t StandInHost::serveReadText(char* destination, std::int32_t length,
                                        kiv::ReaderHandle handle) {
  ServiceCall& call = logCall(kiv::kSlotReadText);
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = length;
  call.ints[call.intCount++] = handle;
  EntryReader* entryReader = script_.readsFail ? nullptr : reader(handle);
  // The length goes on to readText as the module gave it; a read that fails there and a refused
  // handle both give 0.
  const std::int32_t answer =
      entryReader != nullptr && entryReader->readText(destination, length) ? 1 : 0;
  call.answer = answer;
  return answer;
}

std::int32_t StandInHost::serveGetObject(kiv::ObjectRef* ref) {
  ServiceCall& call = logCall(kiv::kSlotGetObject);
  call.addresses[call.addressCount++] = ref;
  *ref = object_.ref;
  call.answer = 1;
  return 1;
}

std::int32_t StandInHost::serveGetObjectAngle(kiv::ObjectRef* ref, float* degrees) {
  ServiceCall& call = logCall(kiv::kSlotGetObjectAngle);
  call.addresses[call.addressCount++] = ref;
  call.addresses[call.addressCount++] = degrees;
  *degrees = object_.angle;
  call.answer = 1;
  return 1;
}

// Copies the object's name in one of two ways: as text cut to fit and closed with a NUL, or as raw
// bytes when the object's name is marked as unterminated.
std::int32_t StandInHost::serveGetObjectName(kiv::ObjectRef* ref, char* destination,
                                             std::int32_t length) {
  ServiceCall& call = logCall(kiv::kSlotGetObjectName);
  call.addresses[call.addressCount++] = ref;
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = length;
  // With a length of 0, room - 1 below would wrap round to a huge size, and a negative length
  // would convert to one.
  if (length <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(length);
  if (object_.terminated) {
    std::size_t size = strnlen(object_.name, sizeof object_.name);
    // One byte is kept for the NUL: a name of 7 characters with a length of 4 gives 3 characters
    // and the NUL.
    if (size > room - 1) size = room - 1;
    std::memcpy(destination, object_.name, size);
    destination[size] = '\0';
  } else {
    // No NUL is added here, so the module sees what an unterminated name looks like; the copy
    // stops at the smaller of the two sizes.
    std::memcpy(destination, object_.name, room < sizeof object_.name ? room : sizeof object_.name);
  }
  call.answer = 1;
  return 1;
}

// Without a scripted function the value comes back unchanged, only widened to double.
double StandInHost::serveAdjust(float value) {
  ServiceCall& call = logCall(kiv::kSlotAdjust);
  call.reals[call.realCount++] = value;
  const double answer = script_.adjust ? script_.adjust(value) : static_cast<double>(value);
  call.realAnswer = answer;
  return answer;
}

kiv::Vec3 StandInHost::serveCombine(const kiv::Vec3* base, const kiv::Vec3* offset) {
  ServiceCall& call = logCall(kiv::kSlotCombine);
  call.addresses[call.addressCount++] = base;
  call.addresses[call.addressCount++] = offset;
  // The vectors are recorded by value, since the addresses may point at locals of the module that
  // are gone when the record is read. Both pointers must be valid.
  call.vectors[0] = *base;
  call.vectors[1] = *offset;
  // The default is a plain sum by component: (1, 2, 3) and (10, 0, -3) give (11, 2, 0).
  const kiv::Vec3 answer =
      script_.combine ? script_.combine(*base, *offset)
                      : kiv::Vec3{base->x + offset->x, base->y + offset->y, base->z + offset->z};
  call.vectorAnswer = answer;
  return answer;
}

std::int32_t StandInHost::serveFallback(kiv::FourCC code) {
  ServiceCall& call = logCall(kiv::kSlotFallback);
  call.ints[call.intCount++] = code;
  call.answer = script_.fallbackAnswer;
  return script_.fallbackAnswer;
}

kiv::FourCC StandInHost::serveActiveType() {
  ServiceCall& call = logCall(kiv::kSlotActiveType);
  call.answer = script_.activeType;
  return script_.activeType;
}

std::int32_t StandInHost::serveApplyView(float scaled, float viewAngle, std::int32_t reserved) {
  ServiceCall& call = logCall(kiv::kSlotApplyView);
  call.reals[call.realCount++] = scaled;
  call.reals[call.realCount++] = viewAngle;
  call.ints[call.intCount++] = reserved;
  call.answer = script_.applyViewAnswer;
  return script_.applyViewAnswer;
}

void StandInHost::serveTrap(int slot) {
  // Trap hits are noted before logCall and apart from calls_, so they are kept even with recording
  // off or the cap reached.
  trapHits_.push_back(slot);
  ServiceCall& call = logCall(slot);
  call.answer = 0;
}

}  // namespace kivhost
