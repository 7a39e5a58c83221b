// An environment variable set (or unset) for one scope, the old value put back at its end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace arv::test {

class TScopedEnv {
 public:
  // nullopt unsets the variable.
  TScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Put(value);
  }
  // A null value unsets the variable.
  TScopedEnv(std::string name, const char* value)
      : TScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
  ~TScopedEnv() { Put(old_); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  void Put(const std::optional<std::string>& value) const {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace arv::test
