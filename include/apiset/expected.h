#pragma once

#include <optional>
#include <utility>

#include "apiset/status.h"

namespace apiset {

// A result, or the Status of the failure that stopped it. A failure holds no T and never made
// one, so T needs no default constructor; the value may be read only when ok().
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit, as a return value
  Expected(Status failure) : status_(failure) {}   // NOLINT: failure.ok() must be false

  bool ok() const { return status_.ok(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  // The value, of a result that is ok() only.
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return *std::move(value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  T&& operator*() && { return *std::move(value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

 private:
  std::optional<T> value_;  // empty on failure
  Status status_;
};

}  // namespace apiset
