// The order in which validate runs its checks: as many at once as it is given
// jobs, each once the check it needs has given its verdict, and a check whose
// prerequisite was not met SKIPPED with the reason. A check also waits for the
// checks that are the first to make the calls into the module it makes
// (ContractCheck::firstCallers), and is SKIPPED when one of them crashed or
// hung: a fault is reported once, by the check that met it first. Each check runs in a child
// process of its own (child_runner.h); the scheduler waits on them from one
// thread and reports every start and verdict from that thread, in the order
// they happen.
#ifndef KIVCAM_HOST_VALIDATE_CHECK_SCHEDULER_H
#define KIVCAM_HOST_VALIDATE_CHECK_SCHEDULER_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/validate/contract.h"
#include "host/validate/validate_report.h"

namespace kivhost {

// The check every other check needs, directly or through another.
inline constexpr char kExportsCheck[] = "exports";
// The check whose facts are the module's information texts.
inline constexpr char kInformationCheck[] = "info-record";

struct ScheduleOptions {
  std::string module;      // the module every check is run against
  int timeoutSeconds = 0;  // a check still running after this long is stopped
  int jobs = 1;            // checks running at once, at least 1
};

class CheckScheduler {
 public:
  // chosen: the checks to run, in the registry's order; report->checks gets
  // one verdict each, in that order.
  CheckScheduler(ScheduleOptions options, std::vector<const ContractCheck*> chosen,
                 ValidationReport* report);

  // Called as a check starts, and as one gives its verdict (SKIPPED ones too).
  std::function<void(const ContractCheck&)> onStart;
  std::function<void(const CheckReport&)> onVerdict;
  // Called once the information texts are known (info-record ended).
  std::function<void()> onInformation;
  // Called a few times a second while checks run and none has ended, from
  // the thread that calls run().
  std::function<void()> onTick;

  // Runs every chosen check and returns when all have their verdicts.
  void run();

 private:
  enum class State { kWaiting, kRunning, kDone };
  enum class Readiness { kWaiting, kReady, kUnmet };

  Readiness readinessOf(std::size_t i, std::string* reason) const;
  void skip(std::size_t i, const std::string& reason);
  void finish(std::size_t i, CheckReport result);
  void noteEnd(std::size_t i);

  ScheduleOptions options_;
  std::vector<const ContractCheck*> chosen_;
  ValidationReport* report_;
  std::vector<State> state_;
  std::map<std::string, std::size_t> index_;  // a chosen check's place in chosen_
  std::vector<bool> awaited_;                 // another chosen check waits for it
  // What the checks' threads hand back, in the order they end.
  std::mutex mutex_;
  std::condition_variable ended_;
  std::deque<std::pair<std::size_t, CheckReport>> finished_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHECK_SCHEDULER_H
