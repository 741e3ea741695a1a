#include "host/program/file_watch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/program/command_line.h"
#include "host/program/file_watch_system.h"
#include "host/report/html_text.h"
#include "host/report/output_file.h"
#include "host/report/svg_views.h"
#include "host/report/terminal_color.h"
#include "host/text/system_path.h"
#include "host/text/text_file.h"
#include "host/text/utf8_text.h"

namespace kivhost {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool FileSignature::operator==(const FileSignature& other) const {
  return exists == other.exists && size == other.size && time == other.time &&
         volume == other.volume && index == other.index;
}

namespace {

std::string folderOf(const std::string& file) {
  fs::path parent = pathOf(file).parent_path();
  if (parent.empty()) parent = ".";
  return utf8Of(parent);
}

std::string leafOf(const std::string& file) {
  return utf8Of(pathOf(file).filename());
}

}  // namespace

struct FileWatch::Impl {
  std::vector<std::string> files;
  std::vector<std::string> leaves;
  std::vector<FileSignature> signatures;
  std::vector<WatchedFolder> folders;
  FolderNotification notification;
  bool compared = true;

  // Groups the files by folder, and asks the system to tell of changes in
  // each folder.
  void open() {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string folder = folderOf(files[i]);
      std::error_code error;
      auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& watched) {
        return fs::equivalent(pathOf(watched.path), pathOf(folder), error);
      });
      if (found == folders.end()) {
        folders.push_back(WatchedFolder{folder, {}});
        found = folders.end() - 1;
      }
      found->files.push_back(i);
    }
    notification.open(folders, leaves);
  }

  // Compares the files with their signatures, adds those that differ to
  // *changed and keeps the new signatures. True when any differed.
  bool compare(std::set<std::size_t>* changed) {
    bool any = false;
    if (!compared) return false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const FileSignature now = fileSignature(files[i]);
      if (now != signatures[i]) {
        signatures[i] = now;
        changed->insert(i);
        any = true;
      }
    }
    return any;
  }
};

FileWatch::FileWatch(std::vector<std::string> files, Means means)
    : impl_(std::make_unique<Impl>()) {
  impl_->compared = means != Means::kNotification;
  impl_->files = std::move(files);
  for (const std::string& file : impl_->files) {
    impl_->leaves.push_back(leafOf(file));
    impl_->signatures.push_back(fileSignature(file));
  }
  if (means != Means::kComparison) impl_->open();
}

FileWatch::~FileWatch() = default;

bool FileWatch::notified() const {
  return impl_->notification.active();
}

std::vector<std::string> FileWatch::wait(const std::function<bool()>& stop) {
  std::set<std::size_t> changed;
  // Until something changes.
  while (changed.empty()) {
    if (stop()) return {};
    impl_->notification.await(kPollInterval, &changed);
    impl_->compare(&changed);
  }
  // Until nothing has changed for the settle time: an editor's save may take
  // several writes, or a delete and a create.
  constexpr std::chrono::milliseconds kStep{20};
  Clock::time_point quietSince = Clock::now();
  while (Clock::now() - quietSince < kSettleTime) {
    if (stop()) return {};
    bool any = impl_->notification.await(kStep, &changed);
    any = impl_->compare(&changed) || any;
    if (any) quietSince = Clock::now();
  }
  std::vector<std::string> names;
  names.reserve(changed.size());
  for (const std::size_t i : changed) names.push_back(impl_->files[i]);
  return names;
}

// --- The end of a watch --------------------------------------------------

std::atomic<bool> watchInterruptRequested{false};

bool WatchInterrupt::requested() {
  return watchInterruptRequested;
}

// --- The loop ------------------------------------------------------------

namespace {

const char kRefresh[] = "<meta http-equiv=\"refresh\" content=\"1\"/>\n";

std::string clockTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // A name that holds a line break or an escape cannot break the status line.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + lineSafeText(name);
  return text;
}

// The page a last time, without its refresh: false with *problem set when it
// cannot be written. A page that was never written, or has no refresh, is
// left as it is.
bool writeLastPage(const std::string& page, std::string* problem) {
  std::string text, unread;
  if (!readRegularFile(page, &text, &unread)) return true;  // no page was written
  const std::size_t at = text.find(kRefresh);
  if (at == std::string::npos) return true;
  text.erase(at, sizeof kRefresh - 1);
  return writeWatchedPage(page, text, false, problem);
}

const char kStaleStart[] = "<div class=\"stale\" id=\"stale\">";
const char kStaleEnd[] = "</div><!-- stale -->\n";

std::string countsText(std::int64_t errors, std::int64_t warnings) {
  return std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
         std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
}

}  // namespace

bool markPageStale(const std::string& path, const std::string& time,
                   const std::vector<std::string>& problems, std::string* problem) {
  std::string text, unread;
  const bool earlier =
      readRegularFile(path, &text, &unread) && text.find("<body>\n") != std::string::npos;
  if (!earlier) text = svg::pageStart("KivCam: no run drawn yet") + svg::kPageEnd;
  // An earlier notice goes: the page holds one, of the last run.
  const std::size_t from = text.find(kStaleStart);
  if (from != std::string::npos) {
    const std::size_t to = text.find(kStaleEnd, from);
    if (to != std::string::npos) text.erase(from, to + sizeof kStaleEnd - 1 - from);
  }
  const std::size_t at = text.find("<main>\n");
  std::string notice = kStaleStart;
  notice += "<p><strong>" +
            std::string(earlier ? "This page is from an earlier run."
                                : "No run has drawn this page yet.") +
            "</strong> The run at " + htmlText(time) + " failed" +
            (earlier ? ", so what follows is not what the files now hold" : "") + ":</p>\n<pre>";
  for (const std::string& line : problems) notice += htmlText(line, true) + "\n";
  notice += "</pre>";
  notice += kStaleEnd;
  text.insert(at == std::string::npos ? 0 : at + 7, notice);
  // The refresh of the earlier page goes with it: it is put back.
  const std::size_t refresh = text.find(kRefresh);
  if (refresh != std::string::npos) text.erase(refresh, sizeof kRefresh - 1);
  return writeWatchedPage(path, text, true, problem);
}

std::string withRefresh(std::string page) {
  const std::size_t head = page.find("<head>\n");
  page.insert(head == std::string::npos ? 0 : head + 7, kRefresh);
  return page;
}

bool writeWatchedPage(const std::string& path, const std::string& page, bool refresh,
                      std::string* problem) {
  return writeOutputFile(path, refresh ? withRefresh(page) : page, "the page", problem);
}

int watchCommand(const WatchedCommand& command, std::ostream& out, std::ostream& err) {
  const WatchInterrupt interrupt;
  // KIVCAM_WATCH=poll leaves the system's notification out, as where it is
  // missing; KIVCAM_WATCH=notify the comparison: the tests drive each alone.
  const char* mode = std::getenv("KIVCAM_WATCH");
  const std::string means = mode != nullptr ? mode : "";
  FileWatch watch(command.files, means == "poll"     ? FileWatch::Means::kComparison
                                 : means == "notify" ? FileWatch::Means::kNotification
                                                     : FileWatch::Means::kBoth);
  const bool terminal = isTerminal(out);
  const std::string prefix = "kivcam-host " + command.name + " --watch: ";
  std::vector<std::string> changed;
  for (bool first = true;; first = false) {
    std::string status = clockTime() + " ";
    status += first ? "watching " + joined(command.files) : joined(changed) + " changed";
    status += terminal ? " (Ctrl-C ends the watch)" : "";
    if (terminal) {
      clearTerminal(out);
      out << "[" << status << "]\n";
    } else if (!first) {
      out << "== " << status << " ==\n";
    }
    out.flush();
    const std::string ranAt = clockTime();
    WatchRun run;
    command.run(out, err, &run);
    err.flush();
    if (!command.page.empty() && run.pageNotDrawn) {
      std::string problem;
      if (!markPageStale(command.page, ranAt, run.problems, &problem)) {
        err << prefix << lineSafeText(problem) << "\n";
      }
    }
    // The closing status line: what the run found, or that it failed. It
    // does not start as the opening one does, which an editor's problem
    // matcher takes for the start of a run.
    std::string closing = run.counted ? countsText(run.errors, run.warnings) : "";
    if (run.pageNotDrawn) {
      closing += std::string(closing.empty() ? "" : "; ") + "the run failed" +
                 (command.page.empty() ? "" : ": the page shows an earlier run");
    }
    if (!closing.empty()) {
      out << (terminal ? "[" : "-- ") << closing << "; waiting for a change"
          << (terminal ? "]" : " --") << "\n";
    }
    out.flush();
    if (!out) break;  // the reader went: main says so
    changed = watch.wait(&WatchInterrupt::requested);
    if (changed.empty()) break;
  }
  if (!command.page.empty()) {
    std::string problem;
    if (!writeLastPage(command.page, &problem)) err << prefix << lineSafeText(problem) << "\n";
  }
  return out ? kExitOk : kExitUsage;
}

}  // namespace kivhost
