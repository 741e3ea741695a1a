// The packed steps of a session: a step in, a step out by value.
#include "host/run/session_steps.h"

namespace kivhost {

// A view's line in packed_ holds just an index; its vectors and angle go to views_ and its name to
// names_. A key or an activation fits in the packed value itself.
void SessionSteps::push_back(const SessionStep& step) {
  std::int32_t value = 0;
  switch (step.kind) {
    case SessionStep::Kind::kView:
      value = static_cast<std::int32_t>(views_.size());
      // names_.size() is the name's start only while the name is not yet appended, so the record
      // has to be made first: after names of 2 and 3 bytes the third view starts at 5.
      views_.push_back({step.base, step.reference, step.angle,
                        static_cast<std::uint32_t>(step.object.size()), names_.size()});
      names_.insert(names_.end(), step.object.begin(), step.object.end());
      break;
    case SessionStep::Kind::kKey:
      value = step.key;
      break;
    case SessionStep::Kind::kActivate:
      value = static_cast<std::int32_t>(step.type);
      break;
  }
  packed_.push_back({static_cast<std::uint32_t>(step.line), static_cast<std::uint32_t>(step.column),
                     value, step.kind});
}

std::string SessionSteps::viewObject(std::size_t view) const {
  // Nothing checks the index: view counts views, not steps, and must be below viewCount().
  const View& record = views_[view];
  const auto start = names_.begin() + static_cast<std::ptrdiff_t>(record.nameStart);
  return std::string(start, start + static_cast<std::ptrdiff_t>(record.nameSize));
}

// Fields of the other kinds keep SessionStep's defaults, whatever push_back was given in them.
SessionStep SessionSteps::operator[](std::size_t i) const {
  const Packed& packed = packed_[i];
  SessionStep step;
  step.kind = packed.kind;
  step.line = packed.line;
  step.column = packed.column;
  switch (packed.kind) {
    case SessionStep::Kind::kView: {
      const auto view = static_cast<std::size_t>(packed.value);
      const View& record = views_[view];
      step.object = viewObject(view);
      step.angle = record.angle;
      step.base = record.base;
      step.reference = record.reference;
      break;
    }
    case SessionStep::Kind::kKey:
      step.key = packed.value;
      break;
    case SessionStep::Kind::kActivate:
      step.type = static_cast<kiv::FourCC>(packed.value);
      break;
  }
  return step;
}

}  // namespace kivhost
