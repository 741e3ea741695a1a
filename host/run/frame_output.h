// What `kivcam-host run` writes of a replayed session: the frame table for a
// terminal, or one JSON object a frame.
#ifndef KIVCAM_HOST_RUN_FRAME_OUTPUT_H
#define KIVCAM_HOST_RUN_FRAME_OUTPUT_H

#include <ostream>

#include "host/run/session_replay.h"

namespace kivhost {

// An aligned table with one row per frame; key presses, type switches and why
// a frame fell back as lines of their own between the rows; a closing count of
// the frames; then, when legend is true, the legend of the columns.
void writeFrameTable(std::ostream& out, const ReplayedSteps& replayed, bool legend);
// What the table's columns hold, a few lines each ending with '\n'.
const char* frameTableLegend();
// One JSON object per frame, one per line, with its keys always in this order:
// kind ("frame"), frame, line (null for a step not from a file), object, angle,
// base, reference, camera ("placed" or "fallback"), reason (null for a placed
// frame), position, view_angle, scaled, answer, traps. Reals are JSON numbers
// that read back to the same double; a real that is not finite is null, and so
// is a value the frame did not produce.
void writeFrameJsonLines(std::ostream& out, const ReplayedSteps& replayed);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_FRAME_OUTPUT_H
