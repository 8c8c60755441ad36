#include "osx/ProcessMark.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "sync/Mutex.h"

extern char** environ;

namespace osx {

namespace {

// The marks set (a value) or taken (none) in this process, by name.
struct Marks {
  fw::Mutex mutex;
  std::map<std::string, std::optional<std::string>> changed GUARDED_BY(mutex);
};

// Never destroyed: a program may be started while the process ends.
Marks& marks() {
  static Marks* const shared = new Marks;
  return *shared;
}

}  // namespace

void setProcessMark(const std::string& name, const std::string& value) {
  Marks& m = marks();
  fw::MutexLock hold(m.mutex);
  m.changed[name] = value;
}

std::string takeProcessMark(const std::string& name) {
  Marks& m = marks();
  fw::MutexLock hold(m.mutex);
  std::string result;
  auto found = m.changed.find(name);
  if (found != m.changed.end()) result = found->second.value_or("");
  if (const char* inherited = std::getenv(name.c_str())) {
    if (found == m.changed.end()) result = inherited;
    // Out of the environment too, for what starts programs without
    // spawnProcess (the game's Java code). Removing a variable moves the
    // entries after it down in place; unlike adding one it never frees the
    // array another thread may be reading.
    ::unsetenv(name.c_str());
  }
  m.changed[name] = std::nullopt;
  return result;
}

std::vector<std::string> environmentForChildren() {
  Marks& m = marks();
  fw::MutexLock hold(m.mutex);
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    if (!m.changed.count(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : m.changed) {
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

}  // namespace osx
