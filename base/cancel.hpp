#pragma once
// Cancellation tokens: a handle onto one shared flag; copies see the same flag. Triggering runs the
// callbacks registered so far once, on the triggering thread, and later ones at once. A child
// token is triggered with its parent (and so with every ancestor); triggering a child leaves its
// parent alone, so one operation can be cancelled on its own or with everything around it.
#include <functional>
#include <memory>

namespace base {

class CancelToken {
 public:
  CancelToken();
  void trigger() const;
  bool is_triggered() const;
  // Runs `fn` when the token is triggered (at once when it already is), on the triggering thread.
  void on_trigger(std::function<void()> fn) const;
  // A new token that this one's trigger also triggers; born triggered when this one already is.
  // The parent keeps no child alive.
  CancelToken child() const;

  struct State;

 private:
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base
