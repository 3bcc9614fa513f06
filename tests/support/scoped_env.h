#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrik::testutil {

/// Sets (or, with nullopt, removes) environment variables and puts the old
/// values back on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tovrik::testutil
