#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "libapiset/work_memory.h"

namespace apiset {

// The bytes of a schema image, owned elsewhere: a library caller's buffer. Decoding reads nothing
// else. Its size fits 32 bits, as the front door checks.
class ImageBytes {
 public:
  ImageBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ImageBytes(const std::vector<std::uint8_t>& image)  // NOLINT: tests' images convert as they are
      : data_(image.data()), size_(image.size()) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t operator[](std::size_t position) const { return data_[position]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Where a string of the schema lies: units UTF-16LE code units from a byte position of the image,
// in 8 bytes, for the records of a million names (the library's Text carries a pointer instead).
// Names may overlap one another, so a small image can hold many long ones; decoding keeps them in
// place. The readers make spans only through ByteView::string, which tests that they lie within
// the image, so later reads of their units need no test.
struct TextSpan {
  std::uint32_t position = 0;
  std::uint32_t units = 0;
};

// A TextSpan or none, in the span's own 8 bytes: no string of an image under 4 GiB has 2^32 - 1
// units, so that count marks none. A record of a million names is 4 bytes narrower than with
// std::optional, whose interface this keeps. The readers' range tests give one: GCC keeps it in
// registers, where it stores an optional's fields one by one and loads them whole, a stall at
// every string of every entry.
class MaybeSpan {
 public:
  MaybeSpan() = default;
  MaybeSpan(std::nullopt_t) {}                      // NOLINT: as std::optional converts
  MaybeSpan(const TextSpan& span) : span_(span) {}  // NOLINT: as std::optional converts

  bool has_value() const { return span_.units != kNone; }
  explicit operator bool() const { return has_value(); }
  const TextSpan& operator*() const { return span_; }
  const TextSpan* operator->() const { return &span_; }
  TextSpan value_or(const TextSpan& other) const { return has_value() ? span_ : other; }
  const TextSpan& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return span_;
  }
  // For a caller that keeps the span as an optional.
  operator std::optional<TextSpan>() const {  // NOLINT: converts as it did when it was one
    return has_value() ? std::optional<TextSpan>(span_) : std::nullopt;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  TextSpan span_{0, kNone};
};

// Names equal code unit for code unit share one id; ids are dense from 0.
using NameId = std::uint32_t;

// One distinct API set name: where it first occurs, and its host once it has one. A name keeps
// the first host it receives. order is the name's place in code-unit order among the names that
// were told apart together (identifyNames), so a table built by one call is put in order by
// placing each name at its order, without comparing names again.
struct NameRecord {
  TextSpan name;
  MaybeSpan host;
  std::uint32_t order = 0;
};

// NameId -> that name's record: the table while it is being loaded, in no order, in a decoding
// call's work memory.
using NameRecords = std::vector<NameRecord, WorkAllocator<NameRecord>>;

// A list of T that a step reads where it lies, whatever holds it.
template <class T>
class ListView {
 public:
  ListView(const T* data, std::size_t size) : data_(data), size_(size) {}
  template <class Allocator>
  ListView(const std::vector<T, Allocator>& list)  // NOLINT: any vector of T converts as it is
      : data_(list.data()), size_(list.size()) {}

  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t k) const { return data_[k]; }

 private:
  const T* data_;
  std::size_t size_;
};

}  // namespace apiset
