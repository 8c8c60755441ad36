// The Info.plist reader: the program a bundle names in CFBundleExecutable.
//
// The first byte picks the form of the input:
// - even: the rest is the whole Info.plist. Property: the answer is "" or
//   <bundle>/Contents/MacOS/<name> with a name that is non-empty, holds no
//   "/" and is neither "." nor "..", so it never leaves the bundle.
// - odd: the rest is a program name, written escaped into a well-formed
//   plist. Property: the name read back is the name written when it is
//   usable (as above, and without characters XML cannot carry here), else "".
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "osx/Workspace.h"

namespace {

std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool usableName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

void writePlist(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) fwfuzz::fail("cannot write " + path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return -1;
  static const std::string bundle = fwfuzz::processRoot() + "/Game.app";
  static const bool made = (fwfuzz::freshDirectory(bundle + "/Contents"), true);
  (void)made;
  const std::string plist = bundle + "/Contents/Info.plist";
  const std::string prefix = bundle + "/Contents/MacOS/";
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if ((data[0] & 1) == 0) {
    writePlist(plist, rest);
    std::string program = osx::Workspace::bundleExecutablePath(bundle);
    if (program.empty()) return 0;
    fwfuzz::check(program.rfind(prefix, 0) == 0, "program outside the bundle: " + program);
    fwfuzz::check(usableName(program.substr(prefix.size())), "unusable program name: " + program);
    return 0;
  }

  // A name the reader finds verbatim: one that does not itself hold the
  // text that ends the element.
  if (rest.find("</string>") != std::string::npos) return -1;
  writePlist(plist,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "  <key>CFBundleName</key>\n  <string>Game</string>\n"
             "  <key>CFBundleExecutable</key>\n  <string>" +
                 escapeXml(rest) + "</string>\n</dict>\n</plist>\n");
  std::string program = osx::Workspace::bundleExecutablePath(bundle);
  std::string expected = usableName(rest) ? prefix + rest : "";
  fwfuzz::check(program == expected, "name '" + rest + "' read back as '" + program + "'");
  return 0;
}
