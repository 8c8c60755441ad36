#include "signing/MinisignPublicKey.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "signing/MinisignBase64.h"
#include "signing/MinisignLines.h"

namespace signing {

namespace {

constexpr std::size_t kEncodedSize = 2 + 8 + 32;

// The base64 line of text: the only line, or the line after the comment;
// "" when text has neither shape.
std::string keyLine(const std::string& text) {
  const std::vector<std::string> lines = minisignLines(text);
  std::string comment;
  if (lines.size() == 1) return lines.front();
  if (lines.size() == 2 && minisignLineAfter(lines.front(), "untrusted comment:", comment))
    return lines.back();
  return "";
}

}  // namespace

bool MinisignPublicKey::parse(const std::string& text, MinisignPublicKey& out, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!MinisignBase64::decode(keyLine(text), kEncodedSize, bytes)) {
    error = "not a minisign public key";
    return false;
  }
  if (bytes[0] != 'E' || bytes[1] != 'd') {
    error = "unsupported public key algorithm";
    return false;
  }
  std::copy(bytes.begin() + 2, bytes.begin() + 10, out.keyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), out.key.begin());
  return true;
}

std::string MinisignPublicKey::base64() const {
  std::vector<unsigned char> bytes{'E', 'd'};
  bytes.insert(bytes.end(), keyId.begin(), keyId.end());
  bytes.insert(bytes.end(), key.begin(), key.end());
  return MinisignBase64::encode(bytes.data(), bytes.size());
}

std::string MinisignPublicKey::keyIdHex() const {
  std::string hex;
  char digits[3];
  for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    hex += digits;
  }
  return hex;
}

}  // namespace signing
