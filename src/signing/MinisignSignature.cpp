#include "signing/MinisignSignature.h"

#include <algorithm>
#include <vector>

#include "signing/MinisignBase64.h"
#include "signing/MinisignLines.h"

namespace signing {

namespace {

const char kUntrusted[] = "untrusted comment: ";
const char kTrusted[] = "trusted comment: ";

bool readAlgorithm(unsigned char first, unsigned char second, bool& prehashed) {
  if (first != 'E') return false;
  if (second == 'D')
    prehashed = true;
  else if (second == 'd')
    prehashed = false;
  else
    return false;
  return true;
}

}  // namespace

bool MinisignSignature::parse(const std::string& text, MinisignSignature& out) {
  std::vector<std::string> lines = minisignLines(text);
  if (lines.size() != 4) return false;
  MinisignSignature read;
  if (!minisignLineAfter(lines[0], kUntrusted, read.untrustedComment)) return false;
  if (!minisignLineAfter(lines[2], kTrusted, read.trustedComment)) return false;
  std::vector<unsigned char> bytes;
  if (!MinisignBase64::decode(lines[1], 2 + 8 + 64, bytes)) return false;
  if (!readAlgorithm(bytes[0], bytes[1], read.prehashed)) return false;
  std::copy(bytes.begin() + 2, bytes.begin() + 10, read.keyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), read.signature.begin());
  if (!MinisignBase64::decode(lines[3], 64, bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), read.globalSignature.begin());
  out = read;
  return true;
}

std::string MinisignSignature::format() const {
  std::vector<unsigned char> bytes{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
  bytes.insert(bytes.end(), keyId.begin(), keyId.end());
  bytes.insert(bytes.end(), signature.begin(), signature.end());
  std::string text = kUntrusted + untrustedComment + "\n";
  text += MinisignBase64::encode(bytes.data(), bytes.size()) + "\n";
  text += kTrusted + trustedComment + "\n";
  text += MinisignBase64::encode(globalSignature.data(), globalSignature.size()) + "\n";
  return text;
}

}  // namespace signing
