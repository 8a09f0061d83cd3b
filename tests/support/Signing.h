#pragma once

// Release signatures for tests: a key pair made with libsodium that signs in minisign's
// format, and the real minisign run as a program.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/Minisign.h"

namespace quillmere::test {

// A fresh minisign-style key pair, made in memory for one test.
class CTestReleaseKey {
 public:
  CTestReleaseKey();

  // The public key line, as minisign prints it.
  std::string PublicKeyLine() const;
  // A ".minisig" text for strFile with strTrustedComment.
  std::string Sign(std::string_view strFile, std::string_view strTrustedComment,
                   EMinisignAlgorithm eAlgorithm = EMinisignAlgorithm::Prehashed) const;
  // A signature naming strVersion as the release script writes it.
  std::string SignRelease(std::string_view strFile, std::string_view strVersion) const;

 private:
  MinisignKeyId m_keyId{};
  std::array<unsigned char, 32> m_publicKey{};
  std::array<unsigned char, 64> m_secretKey{};
};

// The BLAKE2b-512 digest of strBytes, which the prehashed form signs.
std::string Blake2b512(std::string_view strBytes);

// Standard base64 with padding, and back ("" for a text that is not base64).
std::string Base64Encode(std::string_view strBytes);
std::string Base64Decode(std::string_view strText);

// Runs arrArgv (the program found on PATH when it has no "/") in strWorkDir with this
// process's environment plus mapEnv, standard input from /dev/null, and waits for it.
// Returns its exit code, or -1 when it could not run or did not exit normally.
int RunCommand(const std::vector<std::string>& arrArgv, const std::string& strWorkDir,
               const std::map<std::string, std::string>& mapEnv = {});

// The minisign program the build found.
std::string MinisignProgram();

}  // namespace quillmere::test
