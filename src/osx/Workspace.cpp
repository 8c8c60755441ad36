#include "osx/Workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace osx {

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string decodeEntities(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (auto& [name, ch] : kEntities) {
      if (text.compare(i, std::char_traits<char>::length(name), name) == 0) {
        out += ch;
        i += std::char_traits<char>::length(name) - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The text of the <string> element that follows <key>key</key>, or "".
std::string plistString(const std::string& xml, const std::string& key) {
  size_t at = xml.find("<key>" + key + "</key>");
  if (at == std::string::npos) return "";
  at = xml.find_first_not_of(" \t\r\n", at + key.size() + 11);
  if (at == std::string::npos || xml.compare(at, 8, "<string>") != 0) return "";
  size_t end = xml.find("</string>", at + 8);
  if (end == std::string::npos) return "";
  return decodeEntities(xml.substr(at + 8, end - at - 8));
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reaped in the background while this process lives; afterwards the
  // system adopts it.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

Workspace& Workspace::sharedWorkspace() {
  static Workspace workspace;
  return workspace;
}

std::string Workspace::bundleExecutablePath(const std::string& bundlePath) {
  std::string name =
      plistString(readAll(bundlePath + "/Contents/Info.plist"), "CFBundleExecutable");
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
  return bundlePath + "/Contents/MacOS/" + name;
}

bool Workspace::launchApplication(const std::string& bundlePath,
                                  const std::vector<std::string>& arguments) {
  std::string program = bundleExecutablePath(bundlePath);
  if (program.empty() || !isExecutableFile(program)) return false;
  return spawnDetached(program, arguments);
}

}  // namespace osx
