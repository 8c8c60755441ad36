#pragma once

#include <chrono>
#include <string>

// The manifest's "expires" time: exactly "YYYY-MM-DDTHH:MM:SSZ" in UTC
// ("2027-03-01T00:00:00Z"). Stateless; any thread.
class ManifestExpiry {
 public:
  ManifestExpiry() = delete;

  // False (at untouched) for any other text or an impossible date or time.
  static bool parse(const std::string& text, std::chrono::sys_seconds& at);
};
