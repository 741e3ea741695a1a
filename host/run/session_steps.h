// The steps of a session, as the session file's reader makes them and the
// replay takes them: one step a line, packed so that millions of key presses
// cost little.
#ifndef KIVCAM_HOST_RUN_SESSION_STEPS_H
#define KIVCAM_HOST_RUN_SESSION_STEPS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>

#include "kivcam/interface.h"

namespace kivhost {

// The codes of the two named keys, those the camera turns by.
constexpr std::int32_t kKeyLeft = kiv::kKeyTurnLeft;
constexpr std::int32_t kKeyRight = kiv::kKeyTurnRight;

struct SessionStep {
  enum class Kind : std::uint8_t { kView, kKey, kActivate };
  Kind kind = Kind::kView;
  std::int64_t line = 0;  // of the step's first token (0: not from a file)
  std::int64_t column = 0;

  // kView. The name as written; the host hands the camera at most 47 bytes.
  std::string object;
  float angle = 0.0f;  // degrees, as the host holds an object's angle
  kiv::Vec3 base = {};
  kiv::Vec3 reference = {};
  // kKey
  std::int32_t key = 0;
  // kActivate
  kiv::FourCC type = 0;
};

// An iterator over a container whose elements are made when they are read:
// each is handed out by value, by its index.
template <typename Container, typename Value>
class ByValueIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  ByValueIterator(const Container* container, std::size_t at) : container_(container), at_(at) {}
  Value operator*() const { return (*container_)[at_]; }
  ByValueIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const ByValueIterator& other) const { return at_ == other.at_; }
  bool operator!=(const ByValueIterator& other) const { return at_ != other.at_; }

 private:
  const Container* container_;
  std::size_t at_;
};

// The steps of a session, packed: a key press or a type switch takes 16
// bytes, a view 80 and its name's. Steps are held in blocks, not in one
// array, so that millions of them need no large block of memory nor room for
// an array's growth. Steps are handed out by value.
class SessionSteps {
 public:
  void push_back(const SessionStep& step);
  std::size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }
  SessionStep operator[](std::size_t i) const;
  SessionStep::Kind kind(std::size_t i) const { return packed_[i].kind; }
  // For a view, the index of its view among the session's views; else -1.
  std::int64_t viewIndex(std::size_t i) const {
    return packed_[i].kind == SessionStep::Kind::kView ? packed_[i].value : -1;
  }
  std::size_t viewCount() const { return views_.size(); }
  // The object's name of the view-th view, as written.
  std::string viewObject(std::size_t view) const;

  using const_iterator = ByValueIterator<SessionSteps, SessionStep>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, packed_.size()}; }

 private:
  // Lines and columns fit 32 bits: a session is read up to 512 MiB.
  struct Packed {
    std::uint32_t line;
    std::uint32_t column;
    std::int32_t value;  // the key code, the camera type, or the view's index in views_
    SessionStep::Kind kind;
  };
  struct View {
    kiv::Vec3 base;
    kiv::Vec3 reference;
    float angle;
    std::uint32_t nameSize;
    std::uint64_t nameStart;  // in names_
  };
  std::deque<Packed> packed_;
  std::deque<View> views_;
  std::deque<char> names_;  // the views' names, one after another
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_SESSION_STEPS_H
