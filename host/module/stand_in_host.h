// The stand-in host: a 527-slot service table whose every contract slot is a
// real, recording, scriptable function (made from the slot list), the records
// the host owns (callback record, information record, instance blocks), the
// calls into the module, the delivery of a file's entries and their reads, and
// the object the camera views. Files are the file service's
// (host/module/file_service.h).
//
// Services are plain C functions without a context argument, so they reach the
// host through one active instance: at most one StandInHost MUST exist at a
// time, and a module initialised with its table MUST NOT be called after the
// StandInHost is gone.
#ifndef KIVCAM_HOST_MODULE_STAND_IN_HOST_H
#define KIVCAM_HOST_MODULE_STAND_IN_HOST_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/module/file_service.h"
#include "host/module/module_loader.h"
#include "host/report/diagnostic.h"
#include "kivcam/interface.h"

namespace kivhost {

// One call a module made into the service table. Arguments are kept by kind,
// each list in argument order; snapshots keep what a record held at the call.
struct ServiceCall {
  int slot = -1;
  std::int64_t ints[3] = {};  // codes, counts, handles, reader handles
  int intCount = 0;
  double reals[2] = {};  // float arguments, widened exactly
  int realCount = 0;
  const void* addresses[3] = {};  // records, texts, destinations
  int addressCount = 0;
  kiv::FileRequest request = {};        // file services: the request as given
  kiv::CallerContext context = {};      // HostFileProcess: the context as given
  kiv::Vec3 vectors[2] = {};            // HostCombine: base and offset as given
  std::int64_t answer = 0;              // an integer or code answer
  double realAnswer = 0.0;              // HostAdjust
  kiv::Vec3 vectorAnswer = {};          // HostCombine
  const void* addressAnswer = nullptr;  // HostNewInstance
};

// The name of a contract slot ("HostFileOpen"), or "" for any other slot.
const char* serviceName(int slot);
// True for the slots of the contract, false for traps.
bool isContractSlot(int slot);
// A callback by its name and slot, as the host names it in messages and marks
// a call to it ("CamComputeFrame (callback slot 24)"); "" for a slot of no
// callback. The text lives as long as the program.
const char* callbackCallName(int slot);

// What one call into the module caused in the host, kept whether recording is
// on or off: the callback's answer, and in order the service calls it made (at
// most kMaxRecordedCalls) and the slots outside the contract it called.
struct CallEffects {
  std::int32_t answer = 0;  // 0 for a callback without an answer
  std::vector<ServiceCall> calls;
  std::vector<int> traps;
  std::vector<std::string> problems;  // as fileProblems() would have them
  // The last call the module made to slot, or null when it made none.
  const ServiceCall* last(int slot) const;
};

// The fixed answer of the host's own fallback camera.
constexpr std::int32_t kFallbackAnswer = 0x4642;  // "FB"
// The value DLLInit's handle has unless a test sets another.
constexpr std::int32_t kDefaultHandle = 0x1234;
// Callback record length: the contract's 27 slots and the host's own behind
// them; kCallbackGuardSlots more canaries lie right behind the record, so that
// a write past its end is seen too, and named by the slot written.
constexpr int kCallbackRecordSlots = 64;
constexpr int kCallbackGuardSlots = 16;
// Canary bytes right behind the information record.
constexpr std::size_t kInfoGuardBytes = 64;

// What the services answer. Tests and sessions change these.
struct HostScript {
  bool giveInstanceBlock = true;  // false: HostNewInstance gives null
  std::int32_t registerTypeAnswer = 1;
  std::function<void()> duringRegisterType;  // called inside HostRegisterType
  bool overrideFileOpen = false;             // true: HostFileOpen answers fileOpenAnswer
  std::int32_t fileOpenAnswer = 1;           //   and opens nothing itself
  std::int32_t fileProcessAnswer = 1;
  std::int32_t fileCloseAnswer = 1;
  // What HostGetObject, HostGetObjectAngle and HostGetObjectName answer when
  // they have filled what they were given.
  std::int32_t objectAnswer = 1;
  bool readsFail = false;               // every read answers 0 and stores nothing
  std::function<double(float)> adjust;  // empty: the argument widened
  std::function<kiv::Vec3(const kiv::Vec3&, const kiv::Vec3&)> combine;  // empty: the sum
  std::int32_t fallbackAnswer = kFallbackAnswer;
  kiv::FourCC activeType = kiv::kTypeKivCam;
  std::int32_t applyViewAnswer = 1;
};

// The object the camera is asked to view.
struct ViewedObject {
  // The bytes HostGetObjectName stores: the name and its NUL, cut to fit the
  // destination. With terminated false all 48 bytes are stored as they are,
  // with no NUL (a host that leaves the name unterminated).
  char name[kiv::kObjectNameSize] = {};
  bool terminated = true;
  float angle = 0.0f;  // degrees
  kiv::ObjectRef ref = {{'o', 'b', 'j', 1}};
};

// A keyword entry the host handed to the module while processing a file.
struct Delivery {
  kiv::FourCC keyword = 0;
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::int32_t answer = 0;     // the module's answer: 1 taken, 0 declined
  std::size_t valuesRead = 0;  // values the module's reads consumed
  std::size_t values = 0;      // values the entry had; kValuesNotCounted unrecorded
};

class StandInHost {
 public:
  StandInHost();
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // The service table to hand to DLLInitPrivate. A test may empty slots.
  kiv::GenericFunction* services() { return services_; }

  // The files the module may open (FileService::setRoot and addFile).
  void setRoot(std::string root) { files_.setRoot(std::move(root)); }
  void addFile(const std::string& hostName, std::string contents) {
    files_.addFile(hostName, std::move(contents));
  }

  HostScript& script() { return script_; }
  ViewedObject& object() { return object_; }
  // Sets the viewed object's name as a NUL-terminated text (cut to 47 bytes).
  void setObject(const std::string& name, float angleDegrees);

  // --- Driving a module --------------------------------------------------------
  // Fills the callback record and information record with canary bytes, then
  // calls DLLInitPrivate(services, referenceNumber) and DLLInit(callbacks, info,
  // handle). Answers what DLLInit answered.
  std::int32_t initModule(const PluginExports& exports, std::int32_t referenceNumber,
                          std::int32_t handle = kDefaultHandle);

  kiv::GenericFunction* callbacks() { return callbackRecord_.callbacks; }
  kiv::PluginInfo& info() { return infoRecord_.info; }
  // True when DLLInit wrote the slot (it no longer holds its canary or null).
  bool hasCallback(int slot) const;
  // The canary value a callback slot held before DLLInit.
  kiv::GenericFunction callbackCanary(int slot) const;
  static constexpr unsigned char kCanaryByte = 0xA5;
  // The first slot from slot on, up to kCallbackRecordSlots + kCallbackGuardSlots
  // (the guard behind the record), that holds neither its canary nor, for a
  // callback slot, anything DLLInit may write; -1 when none. Callback slots of
  // the contract are passed over.
  int firstOverwrittenSlot(int from, bool (*mayWrite)(int slot)) const;
  // The first byte of the guard behind the information record that no longer
  // holds its canary, as an offset from the record's start (644 for the first
  // byte past it); -1 when none.
  long firstOverwrittenInfoGuardByte() const;

  // The callbacks, called through the record. Each requires hasCallback(slot).
  void createInstance(kiv::FourCC classCode, kiv::FourCC typeCode, void** result);
  std::int32_t readKeyword(kiv::ReaderHandle reader, kiv::FourCC keyword);
  std::int32_t queryZero();
  char* getName(char* buffer, std::uint32_t length);
  // A frame and a key press answer what they caused. The effects are the
  // host's, valid until the next frame or key press, in room the host takes
  // when it is made: a frame of up to kEffectsRoom service calls allocates
  // nothing.
  const CallEffects& keyDown(std::int32_t key);
  const CallEffects& computeFrame(const kiv::Vec3* base, const kiv::Vec3* reference,
                                  kiv::Vec3* position);

  // Hands one parsed entry to the module's keyword callback through a reader
  // handle, as HostFileProcess does for each entry of the file.
  std::int32_t deliver(const ConfigEntry& entry, const std::string& file);

  // --- What reached the host ----------------------------------------------------
  // Recording is on by default; whoever reads none of the records (run, the
  // benchmarks, the fuzz targets, the allocation test) may turn it off. While
  // it is off, neither calls, traps nor the findings of the files processed are
  // kept: a file can make a finding every few bytes. What a frame or key press
  // returns is kept either way.
  void setRecording(bool on) { recording_ = on; }
  // At most kMaxRecordedCalls calls are kept; later ones are not recorded.
  const std::vector<ServiceCall>& calls() const { return calls_; }
  static constexpr std::size_t kMaxRecordedCalls = 1u << 20;
  static constexpr std::size_t kEffectsRoom = 64;
  std::vector<ServiceCall> callsTo(int slot) const;
  const std::vector<int>& trapHits() const { return trapHits_; }
  const std::vector<Delivery>& deliveries() const { return deliveries_; }
  // Syntax and read findings of every file processed while recording, in order.
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  // Every file processed, in order.
  const std::vector<ProcessedFile>& processedFiles() const { return files_.processedFiles(); }
  // Why the file services refused or failed, and reads with a handle that
  // names no entry being delivered, in order; those of a frame or key press
  // only while recording (its effects hold them either way).
  const std::vector<std::string>& fileProblems() const { return fileProblems_; }
  // The instance blocks HostNewInstance gave out.
  const std::deque<std::uint32_t>& instanceBlocks() const { return instanceBlocks_; }
  void clearRecords();

  // Service implementations, one for each line of the slot list, named serve
  // and the service's name and of its exact parameters (public for the
  // table's trampolines, which the list makes).
  void* serveNewInstance(std::int32_t referenceNumber);
  std::int32_t serveRegisterType(std::int32_t handle, kiv::FourCC cls, kiv::FourCC type);
  std::int32_t serveFileOpen(kiv::FileRequest* request);
  std::int32_t serveFileClose(kiv::FileRequest* request);
  std::int32_t serveFileProcess(kiv::CallerContext* context, kiv::FileRequest* request);
  std::int32_t serveReadInteger(std::int32_t* destination, kiv::ReaderHandle reader);
  std::int32_t serveReadReal(double* destination, kiv::ReaderHandle reader);
  std::int32_t serveReadText(char* destination, std::int32_t length, kiv::ReaderHandle reader);
  std::int32_t serveGetObject(kiv::ObjectRef* ref);
  std::int32_t serveGetObjectAngle(kiv::ObjectRef* ref, float* degrees);
  std::int32_t serveGetObjectName(kiv::ObjectRef* ref, char* destination, std::int32_t length);
  double serveAdjust(float value);
  kiv::Vec3 serveCombine(const kiv::Vec3* base, const kiv::Vec3* offset);
  std::int32_t serveFallback(kiv::FourCC code);
  kiv::FourCC serveActiveType();
  std::int32_t serveApplyView(float scaled, float viewAngle, std::int32_t reserved);
  void serveTrap(int slot);

 private:
  // The record of a call the module is making to slot, to be filled in.
  ServiceCall& logCall(int slot);
  EntryReader* reader(kiv::ReaderHandle handle);
  // Keeps a problem among the frame's or key press's effects while one runs,
  // among fileProblems() otherwise.
  void noteProblem(std::string problem);
  // Calls the callback at Slot through the thunk, marked by its name and slot.
  template <int Slot, typename... Args>
  auto callback(Args... args);
  // Calls the callback at Slot, keeping what it causes in effects_.
  template <int Slot, typename... Args>
  const CallEffects& callbackWithEffects(Args... args);

  // The records the module writes, each with its guard right behind it.
  struct CallbackRecord {
    kiv::GenericFunction callbacks[kCallbackRecordSlots];
    kiv::GenericFunction guard[kCallbackGuardSlots];
  };
  struct InfoRecord {
    kiv::PluginInfo info;
    unsigned char guard[kInfoGuardBytes];
  };
  kiv::GenericFunction slotAt(int slot) const;

  kiv::GenericFunction services_[kiv::kHostServiceCount];
  CallbackRecord callbackRecord_;
  kiv::GenericFunction canary_;  // every callback and guard slot before DLLInit
  InfoRecord infoRecord_;
  HostScript script_;
  ViewedObject object_;
  FileService files_;
  std::deque<std::uint32_t> instanceBlocks_;
  // The reader of the entry being delivered, and its handle.
  EntryReader* currentReader_ = nullptr;
  kiv::ReaderHandle currentHandle_ = 0;
  kiv::ReaderHandle nextHandle_ = 0x52440001;  // "RD" and a counter
  bool recording_ = true;
  // While a frame or key press runs, its calls go to effects_ (and to calls_
  // when it returns, while recording).
  bool takingEffects_ = false;
  CallEffects effects_;
  ServiceCall scratch_;  // what an unrecorded call writes into
  std::vector<ServiceCall> calls_;
  std::vector<int> trapHits_;
  std::vector<Delivery> deliveries_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<std::string> fileProblems_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_STAND_IN_HOST_H
