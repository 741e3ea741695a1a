// A sequence held in blocks of a fixed number of elements: a table of
// millions needs no one block of hundreds of megabytes (which a 32-bit
// process may not have free), grows without moving what it holds, and takes
// one allocation for thousands of elements, where a deque takes one for a
// few of this size.
#ifndef KIVCAM_HOST_CHECK_ENTRY_BLOCKS_H
#define KIVCAM_HOST_CHECK_ENTRY_BLOCKS_H

#include <cstddef>
#include <iterator>
#include <vector>

namespace kivhost {

template <typename T>
class EntryBlocks {
  static constexpr unsigned kBlockBits = 12;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

  template <typename List, typename Value>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
    Value& operator*() const { return (*list_)[index_]; }
    Value* operator->() const { return &(*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    List* list_;
    std::size_t index_;
  };

 public:
  using value_type = T;
  using iterator = Iterator<EntryBlocks, T>;
  using const_iterator = Iterator<const EntryBlocks, const T>;

  EntryBlocks() = default;
  explicit EntryBlocks(std::size_t size) { resize(size); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & (kBlockSize - 1)]; }
  const T& operator[](std::size_t i) const {
    return blocks_[i >> kBlockBits][i & (kBlockSize - 1)];
  }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Each block of elements in order, for loops over every element.
  template <typename Visit>
  void forEachBlock(Visit visit) const {
    for (const std::vector<T>& block : blocks_) visit(block.data(), block.size());
  }

  T& emplace_back() {
    if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockSize);
    }
    // A copied list's last block may hold no room to spare.
    if (blocks_.back().capacity() < kBlockSize) blocks_.back().reserve(kBlockSize);
    ++size_;
    return blocks_.back().emplace_back();
  }

  // Shrinks to size, or grows with value-initialized elements.
  void resize(std::size_t size) {
    while (size_ < size) emplace_back();
    if (size < size_) {
      blocks_.resize((size + kBlockSize - 1) >> kBlockBits);
      if (!blocks_.empty()) blocks_.back().resize(size - ((blocks_.size() - 1) << kBlockBits));
      size_ = size;
    }
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_ENTRY_BLOCKS_H
