// The packed steps of a session: a step in, a step out by value.
#include "host/run/session_steps.h"

namespace kivhost {

void SessionSteps::push_back(const SessionStep& step) {
  std::int32_t value = 0;
  switch (step.kind) {
    case SessionStep::Kind::kView:
      value = static_cast<std::int32_t>(views_.size());
      views_.push_back(step);
      break;
    case SessionStep::Kind::kKey:
      value = step.key;
      break;
    case SessionStep::Kind::kActivate:
      value = static_cast<std::int32_t>(step.type);
      break;
  }
  packed_.push_back({step.line, step.column, value, step.kind});
}

SessionStep SessionSteps::operator[](std::size_t i) const {
  const Packed& packed = packed_[i];
  if (packed.kind == SessionStep::Kind::kView) {
    return views_[static_cast<std::size_t>(packed.value)];
  }
  SessionStep step;
  step.kind = packed.kind;
  step.line = packed.line;
  step.column = packed.column;
  if (packed.kind == SessionStep::Kind::kKey) {
    step.key = packed.value;
  } else {
    step.type = static_cast<kiv::FourCC>(packed.value);
  }
  return step;
}
}  // namespace kivhost
