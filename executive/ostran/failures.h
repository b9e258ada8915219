// How the executive's routines step past failures: run a step and drop its
// failure (the steps whose failures are ignored), and close a database
// object on every way out of a scope, whatever the close says.
#pragma once

#include <exception>
#include <utility>

namespace vor::ostran {

template <class F>
void IgnoringFailure(F&& step) {
  try {
    std::forward<F>(step)();
  } catch (const std::exception&) {
  }
}

// Closes `object` (a workspace, database or recordset) when the scope ends.
template <class T>
class ClosedOnExit {
 public:
  explicit ClosedOnExit(T& object) : object_(object) {}
  ~ClosedOnExit() { IgnoringFailure([this] { object_.Close(); }); }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  T& object_;
};

}  // namespace vor::ostran
