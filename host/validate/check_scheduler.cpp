// The check scheduler: a thread a running check, the verdicts gathered on the
// caller's thread, and each check started once what it needs has ended.
#include "host/validate/check_scheduler.h"

#include <chrono>
#include <thread>

#include "host/validate/child_runner.h"

namespace kivhost {
namespace {

// What a failed exports check says the file is instead of a camera module.
std::string notACameraModuleReason(const CheckReport& exports) {
  const std::string missing = "exports: missing: ";
  if (exports.seen.rfind(missing, 0) == 0) {
    return "it does not export " + exports.seen.substr(missing.size());
  }
  // Passed, or not run by kivcam-host's own failure: no verdict on the file.
  if (exports.status == ContractStatus::kPassed || exports.status == ContractStatus::kHostError) {
    return "";
  }
  return exports.seen;
}

// Whether a check that ran came back from every call into the module.
bool returned(const CheckReport& check) {
  return check.status != ContractStatus::kCrashed && check.status != ContractStatus::kTimedOut &&
         check.status != ContractStatus::kHostError;
}

// Why a check that needs the one given, which did not come back from the
// module, is skipped: "needs placement, which crashed in CamComputeFrame
// (callback slot 24)". What happened there is that check's own report.
std::string notReturnedReason(const CheckReport& before) {
  const std::string needs = "needs " + before.name + ", which ";
  const std::string in = before.call.empty() ? std::string() : " in " + before.call;
  switch (before.status) {
    case ContractStatus::kCrashed:
      return needs + "crashed" + in;
    case ContractStatus::kTimedOut:
      return needs + "did not return" + (before.call.empty() ? "" : " from " + before.call);
    default:
      return needs + "kivcam-host could not run: " + before.seen;
  }
}

}  // namespace

CheckScheduler::CheckScheduler(ScheduleOptions options, std::vector<const ContractCheck*> chosen,
                               ValidationReport* report)
    : options_(std::move(options)), chosen_(std::move(chosen)), report_(report) {
  report_->checks.resize(chosen_.size());
  state_.assign(chosen_.size(), State::kWaiting);
  for (std::size_t i = 0; i < chosen_.size(); ++i) index_[chosen_[i]->name] = i;
  awaited_.assign(chosen_.size(), false);
  for (const ContractCheck* check : chosen_) {
    std::vector<const char*> names = check->firstCallers;
    if (check->after != nullptr) names.push_back(check->after);
    for (const char* name : names) {
      const auto found = index_.find(name);
      if (found != index_.end()) awaited_[found->second] = true;
    }
  }
}

void CheckScheduler::run() {
  const std::size_t jobs = static_cast<std::size_t>(options_.jobs);
  std::size_t running = 0, done = 0;
  std::vector<std::thread> threads;
  while (done < chosen_.size()) {
    for (bool progress = true; progress;) {
      progress = false;
      // The checks that others wait for are started first, so that the
      // waiting ends soon.
      for (std::size_t pass = 0, i = 0; pass < 2; i = (i + 1) % chosen_.size(), pass += i == 0) {
        if (state_[i] != State::kWaiting || (pass == 0 && !awaited_[i])) continue;
        std::string reason;
        const Readiness readiness = readinessOf(i, &reason);
        if (readiness == Readiness::kUnmet) {
          skip(i, reason);
          ++done;
          progress = true;
        } else if (readiness == Readiness::kReady && running < jobs) {
          state_[i] = State::kRunning;
          ++running;
          if (onStart) onStart(*chosen_[i]);
          threads.emplace_back([this, i] {
            CheckReport result =
                runCheckIsolated(options_.module, *chosen_[i], options_.timeoutSeconds);
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.emplace_back(i, std::move(result));
            ended_.notify_one();
          });
        }
      }
    }
    if (done == chosen_.size()) break;
    std::pair<std::size_t, CheckReport> next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!ended_.wait_for(lock, std::chrono::milliseconds(250),
                              [this] { return !finished_.empty(); })) {
        if (onTick) {
          lock.unlock();
          onTick();
          lock.lock();
        }
      }
      next = std::move(finished_.front());
      finished_.pop_front();
    }
    --running;
    ++done;
    finish(next.first, std::move(next.second));
  }
  for (std::thread& thread : threads) thread.join();
}

CheckScheduler::Readiness CheckScheduler::readinessOf(std::size_t i, std::string* reason) const {
  // The nearest check it needs that was chosen: one not chosen is passed
  // over for the one that it needs in turn, and what that link asks.
  const ContractCheck* link = chosen_[i];
  std::map<std::string, std::size_t>::const_iterator found = index_.end();
  while (link != nullptr && link->after != nullptr && found == index_.end()) {
    found = index_.find(link->after);
    if (found == index_.end()) link = findContractCheck(link->after);
  }
  if (found != index_.end()) {
    const ContractCheck& check = *link;
    if (state_[found->second] != State::kDone) return Readiness::kWaiting;
    const CheckReport& before = report_->checks[found->second];
    if (before.status == ContractStatus::kSkipped) {
      *reason = before.seen;  // the first cause, passed on
      return Readiness::kUnmet;
    }
    if (check.needs == Prerequisite::kPassed && before.status != ContractStatus::kPassed) {
      *reason = std::string("needs ") + check.after + " to pass";
      if (check.after == std::string(kExportsCheck)) {
        *reason += before.status == ContractStatus::kHostError ? ", which kivcam-host could not run"
                                                               : ": not a camera module";
      }
      return Readiness::kUnmet;
    }
    if (check.needs == Prerequisite::kReturned && !returned(before)) {
      *reason = notReturnedReason(before);
      return Readiness::kUnmet;
    }
  }
  // The first callers of the calls it makes: each that was chosen must have
  // come back from the module; one not chosen stands for its own.
  std::vector<const char*> callers = chosen_[i]->firstCallers;
  for (std::size_t k = 0; k < callers.size() && k < 64; ++k) {
    const auto caller = index_.find(callers[k]);
    if (caller == index_.end()) {
      if (const ContractCheck* unchosen = findContractCheck(callers[k])) {
        callers.insert(callers.end(), unchosen->firstCallers.begin(), unchosen->firstCallers.end());
      }
      continue;
    }
    if (caller->second == i) continue;
    if (state_[caller->second] != State::kDone) return Readiness::kWaiting;
    const CheckReport& before = report_->checks[caller->second];
    if (before.status == ContractStatus::kSkipped) {
      *reason = before.seen;
      return Readiness::kUnmet;
    }
    if (!returned(before)) {
      *reason = notReturnedReason(before);
      return Readiness::kUnmet;
    }
  }
  return Readiness::kReady;
}

void CheckScheduler::skip(std::size_t i, const std::string& reason) {
  CheckReport& report = report_->checks[i];
  report.name = chosen_[i]->name;
  report.summary = chosen_[i]->summary;
  report.status = ContractStatus::kSkipped;
  report.seen = reason;
  report.hazard = chosen_[i]->hazard;
  state_[i] = State::kDone;
  if (onVerdict) onVerdict(report);
  noteEnd(i);
}

void CheckScheduler::finish(std::size_t i, CheckReport result) {
  if (result.name == kExportsCheck && result.inLoader &&
      (result.status == ContractStatus::kCrashed || result.status == ContractStatus::kTimedOut)) {
    // The system's loader itself failed on the file: a module that cannot
    // be loaded, not a module that crashed.
    const std::string crashed = "crashed in loading the module: ";
    const std::string how =
        result.seen.rfind(crashed, 0) == 0
            ? "crashed on it: " + result.seen.substr(crashed.size())
            : "did not finish within " + std::to_string(options_.timeoutSeconds) + " s";
    result.status = ContractStatus::kFailed;
    result.expected = "a loadable module with the five exports";
    result.seen = "cannot load module " + options_.module + ": the system's loader " + how;
  }
  result.hazard = chosen_[i]->hazard;
  report_->checks[i] = std::move(result);
  state_[i] = State::kDone;
  if (onVerdict) onVerdict(report_->checks[i]);
  noteEnd(i);
}

// What a check's end tells the report beyond its own verdict.
void CheckScheduler::noteEnd(std::size_t i) {
  const CheckReport& check = report_->checks[i];
  if (check.name == kExportsCheck) {
    report_->notACameraModule = notACameraModuleReason(check);
  }
  if (check.name == kInformationCheck) {
    report_->information = check.facts;
    if (check.facts.empty()) {
      report_->noInformation =
          std::string("none (info-record ") + contractStatusText(check.status) + ")";
    }
    if (onInformation) onInformation();
  }
}

}  // namespace kivhost
