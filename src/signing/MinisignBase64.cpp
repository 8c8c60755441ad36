#include "signing/MinisignBase64.h"

#include <sodium.h>

namespace signing {

bool MinisignBase64::decode(const std::string& text, std::size_t expectedSize,
                            std::vector<unsigned char>& out) {
  if (text.size() != sodium_base64_ENCODED_LEN(expectedSize, sodium_base64_VARIANT_ORIGINAL) - 1)
    return false;
  std::vector<unsigned char> bytes(expectedSize);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (length != expectedSize || end != text.data() + text.size()) return false;
  out = std::move(bytes);
  return true;
}

std::string MinisignBase64::encode(const unsigned char* data, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

}  // namespace signing
