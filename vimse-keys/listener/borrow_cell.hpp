#pragma once
// A slot for a value that one caller at a time may hold: taking it while it is held is a
// programming fault (a procedure re-entered before the previous holder let go), not a wait.
#include <optional>
#include <utility>

#include "base/thread.hpp"

namespace vimse_keys {

template <class T>
class BorrowCell {
 public:
  class Borrow {
   public:
    Borrow(Borrow&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() { release(); }
    T& operator*() const { return *cell_->value_; }
    T* operator->() const { return &*cell_->value_; }
    // Lets go before the end of the scope (before calling out of the holder).
    void release() {
      if (cell_) cell_->borrowed_ = false;
      cell_ = nullptr;
    }

   private:
    friend class BorrowCell;
    explicit Borrow(BorrowCell* cell) : cell_(cell) { cell_->borrowed_ = true; }
    BorrowCell* cell_;
  };

  // Nothing when the slot is empty.
  std::optional<Borrow> borrow() {
    if (!value_) return std::nullopt;
    if (borrowed_) base::panic("already borrowed");
    return Borrow(this);
  }

  bool empty() const { return !value_; }
  bool borrowed() const { return borrowed_; }

  void put(T value) {
    if (borrowed_) base::panic("already borrowed");
    value_.emplace(std::move(value));
  }
  void clear() {
    if (borrowed_) base::panic("already borrowed");
    value_.reset();
  }

 private:
  std::optional<T> value_;
  bool borrowed_ = false;
};

}  // namespace vimse_keys
