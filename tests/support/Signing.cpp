/*
 * Builds minisign-format public key lines and signature texts from an Ed25519 key pair that
 * libsodium makes in memory, and runs external programs such as the real minisign. The constructor
 * makes the key id and key pair once. PublicKeyLine and Sign both embed that key id, so a key and
 * the signatures it makes match. Base64 here is libsodium's original alphabet with padding.
 */
#include "tests/support/Signing.h"

#include <sodium.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

namespace quillmere::test {

namespace {

// Views the characters as the unsigned bytes libsodium takes, without copying; the pointer is
// valid only while the viewed storage lives.
const unsigned char* Bytes(std::string_view str) {
  return reinterpret_cast<const unsigned char*>(str.data());
}

}  // namespace

CTestReleaseKey::CTestReleaseKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  randombytes_buf(m_keyId.data(), m_keyId.size());
  crypto_sign_keypair(m_publicKey.data(), m_secretKey.data());
}

std::string CTestReleaseKey::PublicKeyLine() const {
  // The raw line is the tag, the key id, then the 32 key bytes: with the 8-byte key id the tests
  // expect, that is 42 bytes, which encode to 56 characters.
  std::string strRaw = "Ed";
  strRaw.append(m_keyId.begin(), m_keyId.end());
  strRaw.append(m_publicKey.begin(), m_publicKey.end());
  return Base64Encode(strRaw);
}

std::string CTestReleaseKey::Sign(std::string_view strFile, std::string_view strTrustedComment,
                                  EMinisignAlgorithm eAlgorithm) const {
  std::string strSigned(strFile);
  // The prehashed form signs the 64-byte digest instead of the file bytes; the legacy form signs
  // strFile as it is.
  if (eAlgorithm == EMinisignAlgorithm::Prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), Bytes(strFile), strFile.size(), nullptr, 0);
    strSigned.assign(digest.begin(), digest.end());
  }
  std::array<unsigned char, crypto_sign_BYTES> fileSignature{};
  crypto_sign_detached(fileSignature.data(), nullptr, Bytes(strSigned), strSigned.size(),
                       m_secretKey.data());
  // The comment signature covers the file signature followed directly by the trusted comment text,
  // without its prefix.
  std::string strComment(fileSignature.begin(), fileSignature.end());
  strComment.append(strTrustedComment);
  std::array<unsigned char, crypto_sign_BYTES> commentSignature{};
  crypto_sign_detached(commentSignature.data(), nullptr, Bytes(strComment), strComment.size(),
                       m_secretKey.data());

  // Only this tag tells the two forms apart, and neither signature covers it or the key id.
  std::string strLine2 = eAlgorithm == EMinisignAlgorithm::Prehashed ? "ED" : "Ed";
  strLine2.append(m_keyId.begin(), m_keyId.end());
  strLine2.append(fileSignature.begin(), fileSignature.end());
  return "untrusted comment: signature from a test key\n" + Base64Encode(strLine2) +
         "\ntrusted comment: " + std::string(strTrustedComment) + "\n" +
         Base64Encode(std::string(commentSignature.begin(), commentSignature.end())) + "\n";
}

std::string CTestReleaseKey::SignRelease(std::string_view strFile,
                                         std::string_view strVersion) const {
  return Sign(strFile, "version:" + std::string(strVersion) + " file:prog timestamp:1700000000");
}

std::string Blake2b512(std::string_view strBytes) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), Bytes(strBytes), strBytes.size(), nullptr, 0);
  return std::string(digest.begin(), digest.end());
}

std::string Base64Encode(std::string_view strBytes) {
  // The reported length counts a terminating NUL: 42 bytes give 57 here and 56 after the resize
  // below.
  std::string strText(sodium_base64_encoded_len(strBytes.size(), sodium_base64_VARIANT_ORIGINAL),
                      '\0');
  sodium_bin2base64(strText.data(), strText.size(), Bytes(strBytes), strBytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  strText.resize(strText.size() - 1);  // the terminating NUL
  return strText;
}

std::string Base64Decode(std::string_view strText) {
  std::string strBytes(strText.size(), '\0');
  std::size_t nBytes = 0;
  // With no characters to ignore, any blank, stray character or missing padding makes the whole
  // decode fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(strBytes.data()), strBytes.size(),
                        strText.data(), strText.size(), nullptr, &nBytes, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::string();
  }
  strBytes.resize(nBytes);
  return strBytes;
}

int RunCommand(const std::vector<std::string>& arrArgv, const std::string& strWorkDir,
               const std::map<std::string, std::string>& mapEnv) {
  std::vector<std::string> arrEnv = EnvironmentWith(mapEnv);
  std::vector<char*> arrArgs;
  // These pointers point into arrArgv and arrEnv, which must outlive the spawn.
  for (const std::string& strArg : arrArgv) arrArgs.push_back(const_cast<char*>(strArg.c_str()));
  arrArgs.push_back(nullptr);
  std::vector<char*> arrEnvp;
  for (std::string& strVar : arrEnv) arrEnvp.push_back(strVar.data());
  arrEnvp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, strWorkDir.c_str());
  // The child reads from /dev/null, so a program that reads input sees end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int nError =
      posix_spawnp(&pid, arrArgs[0], &actions, nullptr, arrArgs.data(), arrEnvp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (nError != 0) return -1;
  int nStatus = 0;
  // A wait interrupted by a signal is retried; any other wait error gives -1.
  while (::waitpid(pid, &nStatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, otherwise its exit code.
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::string MinisignProgram() { return QUILLMERE_MINISIGN_PATH; }

}  // namespace quillmere::test
