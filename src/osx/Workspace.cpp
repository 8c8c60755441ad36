#include "osx/Workspace.h"

#include <fstream>
#include <iterator>

#include "osx/Spawn.h"

namespace osx {

namespace {

// A file that cannot be opened reads as "", which the key lookup then treats like a missing key.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". An unknown entity is copied unchanged.
std::string decodeEntities(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (auto& [name, ch] : kEntities) {
      if (text.compare(i, std::char_traits<char>::length(name), name) == 0) {
        out += ch;
        // Stops on the entity's last character, because the loop's own increment steps past it.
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
  // 11 is the length of "<key>" (5) plus "</key>" (6), so the search for the value starts right
  // behind the closing tag.
  at = xml.find_first_not_of(" \t\r\n", at + key.size() + 11);
  if (at == std::string::npos || xml.compare(at, 8, "<string>") != 0) return "";
  size_t end = xml.find("</string>", at + 8);
  if (end == std::string::npos) return "";
  return decodeEntities(xml.substr(at + 8, end - at - 8));
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnOptions options;
  options.stdinFromNull = true;
  options.newSession = true;
  int error = 0;
  pid_t pid = spawnProcess(program, arguments, options, error);
  if (pid < 0) return false;
  // Reaped in the background while this process lives; afterwards the
  // system adopts it.
  reapInBackground(pid);
  return true;
}

// In this process's group, which holds the terminal's foreground, and
// waited for, so that the terminal stays the program's until it ends.
bool runInForeground(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnOptions options;
  options.stdinFromNull = true;
  int error = 0;
  pid_t pid = spawnProcess(program, arguments, options, error);
  if (pid < 0) return false;
  waitIgnoringInterrupts(pid);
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
  // The name must be a single path component, so that the program stays directly inside
  // Contents/MacOS.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
  return bundlePath + "/Contents/MacOS/" + name;
}

bool Workspace::launchApplication(const std::string& bundlePath,
                                  const std::vector<std::string>& arguments) {
  std::string program = bundleExecutablePath(bundlePath);
  if (program.empty() || !isExecutableFile(program)) return false;
  return spawnDetached(program, arguments);
}

bool Workspace::launchApplicationFromTerminal(const std::string& bundlePath,
                                              const std::vector<std::string>& arguments) {
  std::string program = bundleExecutablePath(bundlePath);
  if (program.empty() || !isExecutableFile(program)) return false;
  if (!ownsTerminalForeground()) return spawnDetached(program, arguments);
  return runInForeground(program, arguments);
}

}  // namespace osx
