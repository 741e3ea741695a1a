// The stand-in host: its service table made from the slot list, the records it
// owns, the calls into the module and what they cause, and the services.
#include "host/module/stand_in_host.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "host/module/abi_thunk.h"

namespace kivhost {
namespace {

// Route from the plain C service functions to the host object: the constructor sets it, the
// destructor clears it, and both the trampolines and the traps call through it. It must be
// non-null whenever a module calls the table, since neither kind of function tests it.
StandInHost* activeHost = nullptr;

// ---- The table: a trampoline for each service of the slot list, a trap for
// every other slot ------------------------------------------------------------

// The function a contract slot holds: it has the parameters of its serve
// function, and so of its slot (kContract below checks it), and forwards them
// to the active host.
template <auto Serve>
struct Trampoline;
// The partial specialization takes the result and parameter types apart from the member pointer,
// so call gets exactly the serve function's parameters, and a changed serve signature changes the
// trampoline with it.
template <typename R, typename... A, R (StandInHost::*Serve)(A...)>
struct Trampoline<Serve> {
  static R KIV_CDECL call(A... args) { return (activeHost->*Serve)(args...); }
};

// A slot outside the contract: records its index and answers 0. It reads no
// argument, so under cdecl (the caller cleans the stack) any call is safe.
template <int Slot>
std::int32_t KIV_CDECL trap() {
  // Slot is a template argument because the table's functions receive no context: a separate
  // function for each slot is what lets a trap know which one was called.
  activeHost->serveTrap(Slot);
  return 0;
}

// Expands the integer sequence into one trap instance per slot and stores each at its own index,
// so table must have room for sizeof...(Slots) entries. With the sequence 0, 1, 2 it stores
// trap<0>, trap<1> and trap<2> at table[0] to table[2].
template <int... Slots>
void fillTraps(kiv::GenericFunction* table, std::integer_sequence<int, Slots...>) {
  const kiv::GenericFunction traps[] = {reinterpret_cast<kiv::GenericFunction>(&trap<Slots>)...};
  for (std::size_t slot = 0; slot < sizeof...(Slots); ++slot) table[slot] = traps[slot];
}

struct ContractService {
  int slot;
  kiv::GenericFunction function;
};

// Every service of the slot list, each at its slot with its trampoline.
const ContractService kContract[] = {
#define KIV_CONTRACT_SERVICE(slot, name, result, parameters) \
  {slot, reinterpret_cast<kiv::GenericFunction>(             \
             static_cast<kiv::Host##name##Fn>(&Trampoline<&StandInHost::serve##name>::call))},
    KIV_HOST_SERVICES(KIV_CONTRACT_SERVICE)
#undef KIV_CONTRACT_SERVICE
};

// The type of the callback at a slot: CallbackType<kiv::kCallbackKeyDown> is
// kiv::CamKeyDownFn.
template <int Slot>
struct CallbackTypeOf;
// Makes one specialization for each line of the callback list. The primary template has no
// definition, so using CallbackType with a slot outside the list fails to compile instead of
// calling through a wrong type.
#define KIV_CALLBACK_TYPE(slot, name, result, parameters) \
  template <>                                             \
  struct CallbackTypeOf<slot> {                           \
    using type = kiv::Cam##name##Fn;                      \
  };
KIV_CAMERA_CALLBACKS(KIV_CALLBACK_TYPE)
#undef KIV_CALLBACK_TYPE
template <int Slot>
using CallbackType = typename CallbackTypeOf<Slot>::type;

const char* callbackName(int slot) {
  for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
    if (callback.slot == slot) return callback.name;
  }
  // An empty text, not null, so that callers can use the result as a string without a test.
  return "";
}

}  // namespace

// Searches the slot list for the slot. The text is the list's own, so nothing is allocated and the
// caller frees nothing.
const char* serviceName(int slot) {
  for (const kiv::ServiceSlot& service : kiv::kHostServices) {
    if (service.slot == slot) return service.name;
  }
  return "";
}

// Relies on serviceName answering "" for a slot outside the list, so every listed service must
// have a non-empty name.
bool isContractSlot(int slot) {
  return serviceName(slot)[0] != '\0';
}

const char* callbackCallName(int slot) {
  // Built once, on the first call, and never changed afterwards, so the c_str() pointers handed
  // out stay valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(kiv::kCallbackSlotCount);
    for (const kiv::CallbackSlotName& callback : kiv::kCameraCallbacks) {
      // Indexes without a check: every slot in kCameraCallbacks must lie below kCallbackSlotCount.
      // Slots the list leaves out keep the empty string.
      all[static_cast<std::size_t>(callback.slot)] =
          std::string(callback.name) + " (callback slot " + std::to_string(callback.slot) + ")";
    }
    return all;
  }();
  // The range test comes before the cast, as a negative slot would turn into a huge index.
  return slot >= 0 && slot < kiv::kCallbackSlotCount ? names[static_cast<std::size_t>(slot)].c_str()
                                                     : "";
}

// Searches from the newest call backwards. The pointer leads into calls, so it is good only until
// that vector is cleared or grows; for the host's own effects that is the next frame or key press.
const ServiceCall* CallEffects::last(int slot) const {
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->slot == slot) return &*call;
  }
  return nullptr;
}

// Makes the table ready before any module sees it, and leaves the callback record empty until
// initModule fills it with canaries.
StandInHost::StandInHost() {
  fillTraps(services_, std::make_integer_sequence<int, kiv::kHostServiceCount>());
  // Must follow fillTraps, which writes every slot: the contract's services replace the traps at
  // their slots, and the rest stay traps.
  for (const ContractService& service : kContract) services_[service.slot] = service.function;
  // With all slots null, hasCallback answers false for each of them before initModule has run.
  std::memset(&callbackRecord_, 0, sizeof callbackRecord_);
  // Built from the same byte that initModule fills the record with, so an untouched slot compares
  // equal to canary_.
  std::memset(&canary_, kCanaryByte, sizeof canary_);
  std::memset(&infoRecord_, 0, sizeof infoRecord_);
  // Room for a frame's calls, taken now so that not even the first frame
  // allocates (a placed one makes eight).
  effects_.calls.reserve(kEffectsRoom);
  activeHost = this;
}

StandInHost::~StandInHost() {
  // Clears the pointer only if it still names this host, so that destroying one host does not cut
  // off another that has become active since.
  if (activeHost == this) activeHost = nullptr;
}

// Zeroing the whole buffer first removes the rest of a longer earlier name and supplies the NUL.
// At most 47 bytes are copied: a name of 50 characters keeps its first 47, and name[47] stays 0.
void StandInHost::setObject(const std::string& name, float angleDegrees) {
  std::memset(object_.name, 0, sizeof object_.name);
  std::memcpy(object_.name, name.data(),
              name.size() < kiv::kObjectNameSize ? name.size() : kiv::kObjectNameSize - 1);
  // Undoes an earlier choice of an unterminated name, so serveGetObjectName goes back to storing a
  // NUL.
  object_.terminated = true;
  object_.angle = angleDegrees;
}

// Can be called again: the refill wipes the callbacks of an earlier initialisation, so what
// hasCallback sees afterwards comes from this one alone.
std::int32_t StandInHost::initModule(const PluginExports& exports, std::int32_t referenceNumber,
                                     std::int32_t handle) {
  // The fill covers the guards too and must come before the module's calls, since the later checks
  // find writes by comparing with these bytes.
  std::memset(&callbackRecord_, kCanaryByte, sizeof callbackRecord_);
  std::memset(&infoRecord_, kCanaryByte, sizeof infoRecord_);
  // The module gets the service table before DLLInit runs, so that DLLInit can already call
  // services.
  exports.initPrivate(services_, referenceNumber);
  return exports.init(callbackRecord_.callbacks, &infoRecord_.info, handle);
}

// Takes in the whole 64-slot record, not just the contract's callbacks; any slot outside it
// answers false without being read. Null counts as no callback, as does an untouched canary.
bool StandInHost::hasCallback(int slot) const {
  return slot >= 0 && slot < kCallbackRecordSlots && callbackRecord_.callbacks[slot] != nullptr &&
         callbackRecord_.callbacks[slot] != canary_;
}

// The slot is ignored because one byte fills the whole record, which gives all slots the same
// canary.
kiv::GenericFunction StandInHost::callbackCanary(int) const {
  return canary_;
}

// Treats the record and its guard as one run of slots: 0 to 63 are the record and 64 to 79 the
// guard, so slot 70 is guard[6]. The caller must keep slot within 0 to 79.
kiv::GenericFunction StandInHost::slotAt(int slot) const {
  return slot < kCallbackRecordSlots ? callbackRecord_.callbacks[slot]
                                     : callbackRecord_.guard[slot - kCallbackRecordSlots];
}

// A negative from starts at slot 0. mayWrite is asked about record slots only; guard slots are
// compared whatever it would say. If a module wrote just behind the record, the answer is 64.
int StandInHost::firstOverwrittenSlot(int from, bool (*mayWrite)(int slot)) const {
  for (int slot = from < 0 ? 0 : from; slot < kCallbackRecordSlots + kCallbackGuardSlots; ++slot) {
    if (slot < kCallbackRecordSlots && mayWrite(slot)) continue;
    const kiv::GenericFunction value = slotAt(slot);
    if (std::memcmp(&value, &canary_, sizeof value) != 0) return slot;
  }
  return -1;
}

long StandInHost::firstOverwrittenInfoGuardByte() const {
  for (std::size_t i = 0; i < kInfoGuardBytes; ++i) {
    if (infoRecord_.guard[i] != kCanaryByte) {
      // Counts from the start of the record, not of the guard: with the guard beginning at 644, a
      // change in guard[3] answers 647.
      return static_cast<long>(offsetof(InfoRecord, guard) + i);
    }
  }
  return -1;
}

// Slot picks the function type at compile time and the record entry at run time. Because the
// return type is deduced, this definition must stand above the functions that use it. The slot is
// not tested here: callers must know that hasCallback is true for it.
template <int Slot, typename... Args>
auto StandInHost::callback(Args... args) {
  return callModule<CallbackType<Slot>>(callbackName(Slot), callbackCallName(Slot),
                                        callbackRecord_.callbacks[Slot], args...);
}

// Collects what one callback causes in effects_, then copies it to the long-term records if
// recording is on. The result refers to the host's single effects_ object, so a caller that needs
// it past the next frame or key press must copy it.
template <int Slot, typename... Args>
const CallEffects& StandInHost::callbackWithEffects(Args... args) {
  effects_.calls.clear();  // keeps its room: a frame allocates nothing once warm
  effects_.traps.clear();
  effects_.problems.clear();
  // From here to the reset below, logCall, noteProblem and serveTrap write into effects_ instead
  // of the long-term records.
  takingEffects_ = true;
  if constexpr (std::is_void_v<decltype(callback<Slot>(args...))>) {
    callback<Slot>(args...);
    // A void callback has no answer to store; without this the answer of the previous callback
    // would remain.
    effects_.answer = 0;
  } else {
    effects_.answer = callback<Slot>(args...);
  }
  takingEffects_ = false;
  if (recording_) {
    // The inner min keeps the unsigned subtraction from wrapping. With 10 places left and 12 calls
    // made, the first 10 are copied and the last 2 are dropped from calls_, while effects_ still
    // holds all 12.
    const std::size_t room = kMaxRecordedCalls - std::min(kMaxRecordedCalls, calls_.size());
    calls_.insert(calls_.end(), effects_.calls.begin(),
                  effects_.calls.begin() +
                      static_cast<std::ptrdiff_t>(std::min(room, effects_.calls.size())));
    trapHits_.insert(trapHits_.end(), effects_.traps.begin(), effects_.traps.end());
    fileProblems_.insert(fileProblems_.end(), effects_.problems.begin(), effects_.problems.end());
  }
  return effects_;
}

// Runs without effects, as do readKeyword, queryZero and getName: the service calls made meanwhile
// go straight to calls_, if recording is on.
void StandInHost::createInstance(kiv::FourCC classCode, kiv::FourCC typeCode, void** result) {
  callback<kiv::kCallbackCreateInstance>(classCode, typeCode, result);
}

std::int32_t StandInHost::readKeyword(kiv::ReaderHandle reader, kiv::FourCC keyword) {
  return callback<kiv::kCallbackReadKeyword>(0, reader, keyword);
}

const CallEffects& StandInHost::keyDown(std::int32_t key) {
  return callbackWithEffects<kiv::kCallbackKeyDown>(key);
}

const CallEffects& StandInHost::computeFrame(const kiv::Vec3* base, const kiv::Vec3* reference,
                                             kiv::Vec3* position) {
  return callbackWithEffects<kiv::kCallbackComputeFrame>(0, base, reference, position);
}

std::int32_t StandInHost::queryZero() {
  return callback<kiv::kCallbackQueryZero>();
}

char* StandInHost::getName(char* buffer, std::uint32_t length) {
  return callback<kiv::kCallbackGetName>(0, buffer, length);
}

// Makes the entry current, calls the module, and puts the previous state back. While the callback
// runs, the module's reads find the entry through currentHandle_.
std::int32_t StandInHost::deliver(const ConfigEntry& entry, const std::string& file) {
  if (!hasCallback(kiv::kCallbackReadKeyword)) {
    noteProblem("the module stored no keyword callback; entry " + entry.keywordText +
                " not delivered");
    // The same answer as for a declined entry, but nothing is added to deliveries_; the noted
    // problem tells the two apart.
    return 0;
  }
  EntryReader entryReader(entry, file, recording_ ? &diagnostics_ : nullptr);
  entryReader.serveRegularRecords();
  // Saved so that a delivery inside another one, as when a keyword callback has a further file
  // processed, gives the outer entry its reader back. It also keeps currentReader_ from pointing
  // at the local entryReader after the return.
  EntryReader* const outerReader = currentReader_;
  const kiv::ReaderHandle outerHandle = currentHandle_;
  currentReader_ = &entryReader;
  // Each delivery takes a new number, so a handle the module kept from an earlier entry no longer
  // matches and reader refuses it. A first delivery gets 0x52440001, one nested in it 0x52440002.
  currentHandle_ = nextHandle_++;
  const std::int32_t answer = readKeyword(currentHandle_, entry.keyword);
  currentReader_ = outerReader;
  currentHandle_ = outerHandle;
  // Only an entry the module took is finished; a declined one is left as the module's reads left
  // it.
  if (answer != 0) entryReader.finish();
  deliveries_.push_back(
      {entry.keyword, entry.line, entry.column, answer, entryReader.consumed(), entry.valueCount});
  return answer;
}

// Returns copies, so the result stays good after clearRecords or further calls.
std::vector<ServiceCall> StandInHost::callsTo(int slot) const {
  std::vector<ServiceCall> found;
  for (const ServiceCall& call : calls_) {
    if (call.slot == slot) found.push_back(call);
  }
  return found;
}

// Leaves the instance blocks alone, since the module may still hold their addresses, and likewise
// the processed files, the script and the last effects.
void StandInHost::clearRecords() {
  calls_.clear();
  trapHits_.clear();
  deliveries_.clear();
  diagnostics_.clear();
  fileProblems_.clear();
}

// Chooses where a call is recorded and returns the entry for the service to fill in. The reference
// holds only until the next logCall, which may move the vector's elements or reuse scratch_.
ServiceCall& StandInHost::logCall(int slot) {
  // Past the cap (or with recording off) a call's record is written into
  // scratch: a module's millions of reads cannot exhaust memory.
  std::vector<ServiceCall>* log = takingEffects_ ? &effects_.calls : &calls_;
  if ((!takingEffects_ && !recording_) || log->size() >= kMaxRecordedCalls) {
    scratch_.slot = slot;
    // Services append with ints[intCount++] and the like; without this reset the counts would grow
    // from call to call and run past the small arrays.
    scratch_.intCount = scratch_.realCount = scratch_.addressCount = 0;
    return scratch_;
  }
  log->emplace_back();
  log->back().slot = slot;
  return log->back();
}

// ---- Services -------------------------------------------------------------------

void* StandInHost::serveNewInstance(std::int32_t referenceNumber) {
  ServiceCall& call = logCall(kiv::kSlotNewInstance);
  call.ints[call.intCount++] = referenceNumber;
  void* block = nullptr;
  if (script_.giveInstanceBlock) {
    // A deque does not move its elements when it grows at the end, so the addresses already given
    // to the module stay valid. A vector would break them.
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
  if (script_.duringRegisterType) script_.duringRegisterType();
  call.answer = script_.registerTypeAnswer;
  return script_.registerTypeAnswer;
}

std::int32_t StandInHost::serveFileOpen(kiv::FileRequest* request) {
  ServiceCall& call = logCall(kiv::kSlotFileOpen);
  call.addresses[call.addressCount++] = request;
  // A copy, because the module may change or reuse its request after the call; the address alone
  // would not show what was asked. The request must not be null.
  call.request = *request;
  std::string problem;
  std::int32_t answer = 1;
  if (!files_.open(*request, &problem)) {
    noteProblem(std::move(problem));
    answer = 0;
  }
  if (script_.overrideFileOpen) answer = script_.fileOpenAnswer;
  call.answer = answer;
  return answer;
}

std::int32_t StandInHost::serveFileClose(kiv::FileRequest* request) {
  ServiceCall& call = logCall(kiv::kSlotFileClose);
  call.addresses[call.addressCount++] = request;
  call.request = *request;
  // The file service's close comes after the snapshot, and the answer is the script's whatever the
  // close did.
  files_.close(*request);
  call.answer = script_.fileCloseAnswer;
  return script_.fileCloseAnswer;
}

// Logs the call, gets the file's text, then parses and delivers entry by entry. The module's
// keyword callback therefore runs, and calls the read services, before this service returns.
std::int32_t StandInHost::serveFileProcess(kiv::CallerContext* context, kiv::FileRequest* request) {
  {
    ServiceCall& call = logCall(kiv::kSlotFileProcess);
    call.addresses[call.addressCount++] = context;
    call.addresses[call.addressCount++] = request;
    // The context may be null, and then the record keeps a zeroed one; the request is read without
    // a test.
    if (context != nullptr) call.context = *context;
    call.request = *request;
    call.answer = script_.fileProcessAnswer;
  }  // the deliveries below add calls: the reference above would dangle
  // The entries are parsed one at a time as they are delivered, and their
  // values read from the text as the module reads them, so that memory does
  // not grow with the file. The text is held here as well, so a module that
  // closes the file while its entries are delivered takes nothing from under
  // them.
  ProcessedFile file;
  std::string problem;
  if (!files_.process(*request, &file, &problem)) {
    noteProblem(std::move(problem));
    return 0;
  }
  // The parser's findings join the readers' in the order they are made.
  FindingSink syntax;
  // Empties the parser's sink into diagnostics_. It runs before each delivery, so findings on an
  // entry's syntax precede those of reading its values, and once more after the loop for whatever
  // the parser found after the last entry.
  const auto passSyntax = [&] {
    for (Diagnostic& d : syntax.take()) diagnostics_.push_back(std::move(d));
  };
  // Unrecorded, the reads report nothing, so the entries' values are not
  // counted ahead of them: each is tokenized once, as the module reads it.
  ConfigParser parser(*file.contents, file.displayName, recording_ ? &syntax : nullptr, recording_);
  ConfigEntry entry;
  while (parser.next(&entry)) {
    passSyntax();
    deliver(entry, file.displayName);
  }
  passSyntax();
  return script_.fileProcessAnswer;
}

void StandInHost::noteProblem(std::string problem) {
  (takingEffects_ ? effects_.problems : fileProblems_).push_back(std::move(problem));
}

// Answers the current entry's reader only for the handle of that very delivery. With no delivery
// running, or with an old handle, it notes a problem and answers null, which the read services
// turn into 0.
EntryReader* StandInHost::reader(kiv::ReaderHandle handle) {
  if (currentReader_ == nullptr || handle != currentHandle_) {
    noteProblem("read with reader handle " + std::to_string(handle) +
                ", which names no entry being delivered");
    return nullptr;
  }
  return currentReader_;
}

std::int32_t StandInHost::serveReadInteger(std::int32_t* destination, kiv::ReaderHandle handle) {
  ServiceCall& call = logCall(kiv::kSlotReadInteger);
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = handle;
  // With readsFail set, reader is not asked at all, so a wrong handle notes no problem then.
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

// The record keeps length in ints[0] and the handle in ints[1], while the other two reads have the
// handle in ints[0].
std::int32_t StandInHost::serveReadText(char* destination, std::int32_t length,
                                        kiv::ReaderHandle handle) {
  ServiceCall& call = logCall(kiv::kSlotReadText);
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = length;
  call.ints[call.intCount++] = handle;
  EntryReader* entryReader = script_.readsFail ? nullptr : reader(handle);
  const std::int32_t answer =
      entryReader != nullptr && entryReader->readText(destination, length) ? 1 : 0;
  call.answer = answer;
  return answer;
}

std::int32_t StandInHost::serveGetObject(kiv::ObjectRef* ref) {
  ServiceCall& call = logCall(kiv::kSlotGetObject);
  call.addresses[call.addressCount++] = ref;
  *ref = object_.ref;
  call.answer = script_.objectAnswer;
  return script_.objectAnswer;
}

// The ref is recorded by address and not compared with the one serveGetObject stores, so any ref
// gets the angle of the one viewed object.
std::int32_t StandInHost::serveGetObjectAngle(kiv::ObjectRef* ref, float* degrees) {
  ServiceCall& call = logCall(kiv::kSlotGetObjectAngle);
  call.addresses[call.addressCount++] = ref;
  call.addresses[call.addressCount++] = degrees;
  *degrees = object_.angle;
  call.answer = script_.objectAnswer;
  return script_.objectAnswer;
}

std::int32_t StandInHost::serveGetObjectName(kiv::ObjectRef* ref, char* destination,
                                             std::int32_t length) {
  ServiceCall& call = logCall(kiv::kSlotGetObjectName);
  call.addresses[call.addressCount++] = ref;
  call.addresses[call.addressCount++] = destination;
  call.ints[call.intCount++] = length;
  // Leaves before the cast, which would turn a negative length into a huge room. The record's
  // answer is still its default 0, matching the return.
  if (length <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(length);
  if (object_.terminated) {
    std::size_t size = strnlen(object_.name, sizeof object_.name);
    // Keeps one byte for the NUL: a length of 8 and a name of 11 characters store 7 characters and
    // the NUL.
    if (size > room - 1) size = room - 1;
    std::memcpy(destination, object_.name, size);
    destination[size] = '\0';
  } else {
    // Copies raw bytes up to the smaller of the two sizes and adds no NUL; a destination longer
    // than 48 bytes keeps its old content behind them.
    std::memcpy(destination, object_.name, room < sizeof object_.name ? room : sizeof object_.name);
  }
  call.answer = script_.objectAnswer;
  return script_.objectAnswer;
}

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
  // The vectors are copied before the answer is worked out, so the record shows the inputs even if
  // the module later reuses their storage.
  call.vectors[0] = *base;
  call.vectors[1] = *offset;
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

// Computes nothing: the arguments are kept for inspection, scaled in reals[0], viewAngle in
// reals[1] and reserved in ints[0].
std::int32_t StandInHost::serveApplyView(float scaled, float viewAngle, std::int32_t reserved) {
  ServiceCall& call = logCall(kiv::kSlotApplyView);
  call.reals[call.realCount++] = scaled;
  call.reals[call.realCount++] = viewAngle;
  call.ints[call.intCount++] = reserved;
  call.answer = script_.applyViewAnswer;
  return script_.applyViewAnswer;
}

// Keeps the slot in the trap list and also logs it as a call, so traps appear in their order among
// the contract calls. Outside a frame or key press, with recording off, neither is kept.
void StandInHost::serveTrap(int slot) {
  if (takingEffects_) {
    effects_.traps.push_back(slot);
  } else if (recording_) {
    trapHits_.push_back(slot);
  }
  ServiceCall& call = logCall(slot);
  call.answer = 0;
}

}  // namespace kivhost
