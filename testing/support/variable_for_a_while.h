// An environment variable as given (unset for nullptr) while the object
// lives, then as it was: for a scope in which the process, or what it
// starts, must see another value.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vor::testsupport {

class VariableForAWhile {
 public:
  VariableForAWhile(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) saved_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~VariableForAWhile() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  VariableForAWhile(const VariableForAWhile&) = delete;
  VariableForAWhile& operator=(const VariableForAWhile&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace vor::testsupport
