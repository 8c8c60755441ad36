/*
 * Converts between the text of a minisign secret key file and a MinisignSecretKey. Reading takes
 * two steps: parse checks the frame, fills the salt and limits and hands the last 104 bytes on as
 * sealed; open, called on that same object, derives the scrypt stream from those fields and fills
 * keyId and secretKey. The way back, format, shares applyStream and checksum with open, so a
 * change to either helper affects both directions.
 */
#include "MinisignSecretKey.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "signing/MinisignBase64.h"
#include "signing/MinisignLines.h"

namespace {

// The header is 54 bytes (salt at 6, opslimit at 38, memlimit at 46) and the sealed part 104, so
// 158 in all. The literal offsets in parse and open must change together with these sums.
constexpr std::size_t kHeader = 2 + 2 + 2 + 32 + 8 + 8;
constexpr std::size_t kSealed = 8 + 64 + 32;

// Starts at the highest byte, so the result does not depend on the machine's byte order: 00 00 00
// 02 00 00 00 00 gives 33554432.
uint64_t readLittleEndian(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void writeLittleEndian(uint64_t value, std::vector<unsigned char>& out) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// XORs data with the scrypt stream of password.
bool applyStream(std::vector<unsigned char>& data, const std::string& password,
                 const MinisignSecretKey& key) {
  // The stream is as long as the data, and XOR undoes itself, so the same call encrypts for format
  // and decrypts for open. When the derivation fails, data is left unchanged.
  std::vector<unsigned char> stream(data.size());
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                         password.size(), key.salt.data(), key.opslimit,
                                         static_cast<std::size_t>(key.memlimit)) != 0)
    return false;
  for (std::size_t i = 0; i < data.size(); ++i) data[i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return true;
}

std::array<unsigned char, 32> checksum(const std::array<unsigned char, 8>& keyId,
                                       const std::array<unsigned char, 64>& secretKey) {
  std::vector<unsigned char> input{'E', 'd'};
  input.insert(input.end(), keyId.begin(), keyId.end());
  input.insert(input.end(), secretKey.begin(), secretKey.end());
  std::array<unsigned char, 32> sum{};
  crypto_generichash(sum.data(), sum.size(), input.data(), input.size(), nullptr, 0);
  sodium_memzero(input.data(), input.size());
  return sum;
}

// The public half of secretKey is the one its seed gives.
bool consistent(const std::array<unsigned char, 64>& secretKey) {
  // The seed is bytes 0 to 31 of the secret key and the public key bytes 32 to 63, so deriving the
  // pair again from the seed exposes a mismatched half.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, secretKey.data());
  bool same = sodium_memcmp(pk, secretKey.data() + 32, sizeof pk) == 0;
  sodium_memzero(sk, sizeof sk);
  return same;
}

}  // namespace

bool MinisignSecretKey::parse(const std::string& text, MinisignSecretKey& out,
                              std::string& sealed) {
  std::vector<std::string> lines = signing::minisignLines(text);
  std::string comment;
  if (lines.size() != 2 || !signing::minisignLineAfter(lines[0], "untrusted comment:", comment))
    return false;
  std::vector<unsigned char> bytes;
  if (!signing::MinisignBase64::decode(lines[1], kHeader + kSealed, bytes)) return false;
  if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2') return false;
  // Filled aside and copied to out at the end, so a rejected text leaves the caller's key as it
  // was. Its keyId and secretKey stay zero until open.
  MinisignSecretKey read;
  if (bytes[2] == 'S' && bytes[3] == 'c')
    read.encrypted = true;
  else if (bytes[2] != 0 || bytes[3] != 0)
    return false;
  std::copy(bytes.begin() + 6, bytes.begin() + 38, read.salt.begin());
  read.opslimit = readLittleEndian(bytes.data() + 38);
  read.memlimit = readLittleEndian(bytes.data() + 46);
  sealed.assign(bytes.begin() + kHeader, bytes.end());
  sodium_memzero(bytes.data(), bytes.size());
  out = read;
  return true;
}

bool MinisignSecretKey::open(const std::string& sealed, const std::string& password,
                             std::string& error) {
  std::vector<unsigned char> data(sealed.begin(), sealed.end());
  if (data.size() != kSealed) {
    error = "damaged secret key";
    return false;
  }
  if (encrypted && !applyStream(data, password, *this)) {
    error = "not enough memory for the key derivation";
    return false;
  }
  std::array<unsigned char, 32> stored{};
  std::copy(data.begin(), data.begin() + 8, keyId.begin());
  std::copy(data.begin() + 8, data.begin() + 72, secretKey.begin());
  std::copy(data.begin() + 72, data.end(), stored.begin());
  sodium_memzero(data.data(), data.size());
  // minisign leaves the checksum of an unencrypted key zero; the key's own
  // consistency (its public half follows from its seed) is checked anyway.
  const bool unchecked = !encrypted && sodium_is_zero(stored.data(), stored.size());
  // The derivation itself does not notice a wrong password: it yields different bytes, which fail
  // here. An all-zero checksum is excused for unencrypted keys alone.
  if ((!unchecked &&
       sodium_memcmp(stored.data(), checksum(keyId, secretKey).data(), stored.size()) != 0) ||
      !consistent(secretKey)) {
    sodium_memzero(secretKey.data(), secretKey.size());
    error = encrypted ? "wrong password" : "damaged secret key";
    return false;
  }
  return true;
}

bool MinisignSecretKey::format(const std::string& password, std::string& text) const {
  std::vector<unsigned char> bytes{'E', 'd'};
  if (encrypted) {
    bytes.insert(bytes.end(), {'S', 'c'});
  } else {
    bytes.insert(bytes.end(), {0, 0});
  }
  bytes.insert(bytes.end(), {'B', '2'});
  bytes.insert(bytes.end(), salt.begin(), salt.end());
  writeLittleEndian(opslimit, bytes);
  writeLittleEndian(memlimit, bytes);
  std::vector<unsigned char> data(keyId.begin(), keyId.end());
  data.insert(data.end(), secretKey.begin(), secretKey.end());
  // Taken over the plain key and then encrypted along with it, in the order open takes apart: key
  // id at 0, secret key at 8, checksum at 72.
  std::array<unsigned char, 32> sum = checksum(keyId, secretKey);
  data.insert(data.end(), sum.begin(), sum.end());
  if (encrypted && !applyStream(data, password, *this)) return false;
  bytes.insert(bytes.end(), data.begin(), data.end());
  sodium_memzero(data.data(), data.size());
  const char* comment = encrypted ? "minisign encrypted secret key" : "minisign secret key";
  text = std::string("untrusted comment: ") + comment + "\n" +
         signing::MinisignBase64::encode(bytes.data(), bytes.size()) + "\n";
  sodium_memzero(bytes.data(), bytes.size());
  return true;
}
