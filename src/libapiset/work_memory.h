#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "apiset/options.h"

namespace apiset {

// Takes blocks from a caller's WorkMemory, or from operator new where it gave none. Containers
// hand the source on as they move and swap, so that a namespace moved or emptied keeps drawing
// from the call's source and nothing a call took is given back to another.
template <class T>
class WorkAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  WorkAllocator() = default;
  explicit WorkAllocator(WorkMemory* memory) : memory_(memory) {}
  template <class U>
  WorkAllocator(const WorkAllocator<U>& other) : memory_(other.memory()) {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    // The containers test count against max_size before they ask.
    const std::size_t size = count * sizeof(T);
    if (memory_ == nullptr) return static_cast<T*>(::operator new(size));
    return static_cast<T*>(memory_->allocate(size, alignof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (memory_ == nullptr) {
      ::operator delete(block);
    } else {
      memory_->deallocate(block, count * sizeof(T), alignof(T));
    }
  }

  WorkMemory* memory() const { return memory_; }
  template <class U>
  bool operator==(const WorkAllocator<U>& other) const {
    return memory_ == other.memory();
  }
  template <class U>
  bool operator!=(const WorkAllocator<U>& other) const {
    return memory_ != other.memory();
  }

 private:
  WorkMemory* memory_ = nullptr;
};

// An array of a table's size, from the call's work memory.
template <class T>
using WorkVector = std::vector<T, WorkAllocator<T>>;

// An array of trivial elements left unset, for a step that writes every element itself, from the
// call's work memory.
template <class T>
class UnsetArray {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "elements are left unset");

 public:
  explicit UnsetArray(WorkMemory* memory) : allocator_(memory) {}
  ~UnsetArray() { reset(); }
  UnsetArray(const UnsetArray&) = delete;
  UnsetArray& operator=(const UnsetArray&) = delete;

  // Room for count elements, none set; what was held is given back first.
  void assignUnset(std::size_t count) {
    reset();
    if (count > std::allocator_traits<WorkAllocator<T>>::max_size(allocator_)) {
      throw std::bad_array_new_length();
    }
    data_ = allocator_.allocate(count);
    size_ = count;
  }
  std::size_t size() const { return size_; }
  T* get() const { return data_; }
  T& operator[](std::size_t k) const { return data_[k]; }

 private:
  void reset() {
    if (data_ != nullptr) allocator_.deallocate(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  WorkAllocator<T> allocator_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace apiset
