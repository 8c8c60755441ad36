/*
 * Creates minisign key pairs, signs files with them and verifies signed texts, using libsodium for
 * the cryptography. Signing reads the file, opens the secret key with the password, builds both
 * signatures in memory and writes the result beside the file as ".minisig". Key files and
 * signatures are written through one helper that goes by a temporary file and a rename. libsodium
 * must be initialised before its random and signing functions are used, so generating and signing
 * both begin with that. Failures come back as false with a sentence in error, except in verify(),
 * which answers an outcome.
 */
#include "ManifestSigning.h"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "MinisignSecretKey.h"
#include "signing/MinisignSignature.h"

namespace fs = std::filesystem;

namespace {

bool readWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal and does not set bad(), so only a real read error fails
  // here; an empty file is read as an empty text.
  return !in.bad();
}

// Writes text to path through a temporary file beside it and a rename;
// the file gets mode perms.
bool writeFile(const std::string& path, const std::string& text, fs::perms perms,
               std::string& error) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    std::error_code ignored;
    // The mode is set while the file is still empty, ahead of the text, and the rename carries it
    // over to the final name.
    fs::permissions(tmp, perms, ignored);
    out << text;
    out.close();
    if (!out) {
      fs::remove(tmp, ignored);
      error = "cannot write " + path;
      return false;
    }
  }
  std::error_code failed;
  // An existing file at path is replaced whole, so callers that must not overwrite have to check
  // beforehand, as generateKeyPair() does.
  fs::rename(tmp, path, failed);
  if (failed) {
    fs::remove(tmp, failed);
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool loadSecretKey(const std::string& path, const std::string& password, MinisignSecretKey& key,
                   std::string& error) {
  std::string text, sealed;
  if (!readWhole(path, text)) {
    error = "cannot read secret key: " + path;
    return false;
  }
  // parse() fills in key and leaves the still closed part in sealed; open() below needs both,
  // together with the password, before the key can sign.
  if (!MinisignSecretKey::parse(text, key, sealed)) {
    error = "not a minisign secret key: " + path;
    return false;
  }
  return key.open(sealed, password, error);
}

signing::MinisignSignature signBody(const std::string& body, const MinisignSecretKey& key,
                                    const std::string& trustedComment, bool legacy) {
  signing::MinisignSignature signature;
  // Records which of the two forms below was signed, since a verifier has to feed the same input
  // to its check.
  signature.prehashed = !legacy;
  signature.keyId = key.keyId;
  signature.untrustedComment = "signature from fernwatch-publish secret key";
  signature.trustedComment = trustedComment;
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  if (legacy) {
    crypto_sign_detached(signature.signature.data(), nullptr, bytes, body.size(),
                         key.secretKey.data());
  } else {
    // The usual form signs a 64-byte BLAKE2b digest of the body, whereas the legacy form signs the
    // body itself.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, body.size(), nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, digest, sizeof digest,
                         key.secretKey.data());
  }
  // The second signature covers the 64 bytes of the first followed by the trusted comment, so it
  // must be made after it. With a 30-byte comment 94 bytes are signed. The comment cannot be
  // changed without the secret key; the untrusted comment is covered by neither signature.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += trustedComment;
  crypto_sign_detached(signature.globalSignature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       key.secretKey.data());
  return signature;
}

}  // namespace

bool ManifestSigning::generateKeyPair(const std::string& dir, bool encrypted,
                                      const std::string& password, std::string& error) {
  return generateKeyPair(dir, encrypted, password, KdfLimits(), error);
}

bool ManifestSigning::generateKeyPair(const std::string& dir, bool encrypted,
                                      const std::string& password, const KdfLimits& limits,
                                      std::string& error) {
  if (!signing::MinisignVerifier::initialise()) {
    error = "libsodium cannot be initialised";
    return false;
  }
  const std::string pubPath = (fs::path(dir) / "fernwatch.pub").string();
  const std::string keyPath = (fs::path(dir) / "fernwatch.key").string();
  std::error_code ignored;
  if (!fs::is_directory(dir, ignored)) {
    error = "no such directory: " + dir;
    return false;
  }
  for (const std::string& path : {pubPath, keyPath}) {
    // symlink_status() does not follow links, so a link whose target is gone also counts as
    // existing and is not replaced.
    if (fs::exists(fs::symlink_status(path, ignored))) {
      error = "refusing to overwrite " + path;
      return false;
    }
  }
  if (encrypted && password.empty()) {
    error = "an encrypted key needs a password";
    return false;
  }
  MinisignSecretKey secret;
  secret.encrypted = encrypted;
  // Only an encrypted key gets derivation limits and a random salt; otherwise these fields keep
  // their initial values.
  if (encrypted) {
    secret.opslimit = limits.opslimit;
    secret.memlimit = limits.memlimit;
    randombytes_buf(secret.salt.data(), secret.salt.size());
  }
  randombytes_buf(secret.keyId.data(), secret.keyId.size());
  signing::MinisignPublicKey pub;
  crypto_sign_keypair(pub.key.data(), secret.secretKey.data());
  // Both halves carry the same random id, which lets a signature be matched to its public key.
  pub.keyId = secret.keyId;
  std::string keyText;
  bool formatted = secret.format(password, keyText);
  // Cleared before the result is looked at, so that the failure return below passes through this
  // as well.
  sodium_memzero(secret.secretKey.data(), secret.secretKey.size());
  if (!formatted) {
    error = "not enough memory for the key derivation";
    return false;
  }
  const std::string pubText =
      "untrusted comment: minisign public key " + pub.keyIdHex() + "\n" + pub.base64() + "\n";
  if (!writeFile(keyPath, keyText, fs::perms::owner_read | fs::perms::owner_write, error))
    return false;
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  if (!writeFile(pubPath, pubText, readable, error)) {
    // Without its public half the secret key is of no use, and leaving it would make the next
    // attempt refuse to overwrite it.
    fs::remove(keyPath, ignored);
    return false;
  }
  return true;
}

bool ManifestSigning::secretKeyIsEncrypted(const std::string& path, bool& encrypted,
                                           std::string& error) {
  std::string text, sealed;
  MinisignSecretKey key;
  if (!readWhole(path, text)) {
    error = "cannot read secret key: " + path;
    return false;
  }
  // Parsing alone tells whether the key is encrypted, so a caller can learn if a password is
  // needed before having one. On failure encrypted is left untouched.
  if (!MinisignSecretKey::parse(text, key, sealed)) {
    error = "not a minisign secret key: " + path;
    return false;
  }
  encrypted = key.encrypted;
  return true;
}

bool ManifestSigning::signFile(const std::string& path, const std::string& secretKeyPath,
                               const std::string& password, const std::string& trustedComment,
                               std::string& error, bool legacy) {
  if (!signing::MinisignVerifier::initialise()) {
    error = "libsodium cannot be initialised";
    return false;
  }
  // The comment takes up one line of the signature file, and a line break in it would shift the
  // lines after it.
  if (trustedComment.find_first_of("\r\n") != std::string::npos) {
    error = "the trusted comment must be one line";
    return false;
  }
  std::string body;
  if (!readWhole(path, body)) {
    error = "cannot read " + path;
    return false;
  }
  MinisignSecretKey key;
  if (!loadSecretKey(secretKeyPath, password, key, error)) return false;
  signing::MinisignSignature signature = signBody(body, key, trustedComment, legacy);
  sodium_memzero(key.secretKey.data(), key.secretKey.size());
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  // Signing again replaces an earlier signature, unlike key generation, which refuses to
  // overwrite.
  return writeFile(path + ".minisig", signature.format(), readable, error);
}

signing::MinisignVerification ManifestSigning::verify(const std::string& body,
                                                      const std::string& signatureText,
                                                      const std::string& publicKeyPath) {
  std::string text, problem;
  signing::MinisignPublicKey key;
  if (!readWhole(publicKeyPath, text) || !signing::MinisignPublicKey::parse(text, key, problem)) {
    signing::MinisignVerification result;
    // An unreadable or unparsable key gives the Malformed outcome, so a caller handles it like
    // other failed verifications and finds the cause in reason.
    result.outcome = signing::MinisignVerification::Malformed;
    result.reason = "cannot read public key: " + publicKeyPath;
    return result;
  }
  return signing::MinisignVerifier::verify(body, signatureText, {key});
}

std::string ManifestSigning::defaultTrustedComment(const std::string& path) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::ostringstream comment;
  // Only the last path component is named, separated by a tab: "timestamp:1700000000", tab,
  // "file:launcher.json". The folder the file was signed in stays out of the signature.
  comment << "timestamp:" << seconds.count() << "\tfile:" << fs::path(path).filename().string();
  return comment.str();
}
