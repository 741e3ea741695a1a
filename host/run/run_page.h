// The page of `kivcam-host run --html`: the frame table as `run` prints it,
// the two views of every placed frame (base point, camera position, the line
// joining them, the view direction), and the frames that could not be drawn,
// with the reason.
#ifndef KIVCAM_HOST_RUN_RUN_PAGE_H
#define KIVCAM_HOST_RUN_RUN_PAGE_H

#include <string>

#include "host/run/session_replay.h"

namespace kivhost {

// What a run page says about where its frames came from.
struct RunPageSource {
  std::string module;
  std::string root;
  std::string session;
};

std::string runPage(const ReplayedSteps& replayed, const RunPageSource& source);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_RUN_PAGE_H
