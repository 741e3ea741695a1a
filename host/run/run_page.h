// The page of `kivcam-host run --html`: the frame table as `run` prints it,
// the two views of every placed frame (base point, camera position, the line
// joining them, the view direction), and the frames that could not be drawn,
// with the reason.
#ifndef KIVCAM_HOST_RUN_RUN_PAGE_H
#define KIVCAM_HOST_RUN_RUN_PAGE_H

#include <string>
#include <vector>

#include "host/report/diagnostic.h"
#include "host/run/session_replay.h"

namespace kivhost {

// The findings of one file the run read, as the page lists them.
struct RunPageFindings {
  std::string file;
  std::vector<Diagnostic> diagnostics;  // those kept
  FindingsNotKept notKept;
  std::int64_t errors = 0;  // all of them, kept or not
  std::int64_t warnings = 0;
};

// What a run page says about where its frames came from, and what was found
// in the files it read.
struct RunPageSource {
  std::string module;
  std::string root;
  std::string session;
  std::vector<RunPageFindings> findings;
};

std::string runPage(const ReplayedSteps& replayed, const RunPageSource& source);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_RUN_PAGE_H
