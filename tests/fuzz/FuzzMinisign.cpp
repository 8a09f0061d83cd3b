// The signature file and public key parsers on any bytes, and the verifier on what they
// accept: no crash, no read beyond the input, and nothing that verifies by accident.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/Minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);
  (void)quillmere::ParseMinisignPublicKey(strText);
  const quillmere::SMinisignParse parse = quillmere::ParseMinisignSignature(strText);
  if (parse.eError != quillmere::EMinisignError::None) return 0;
  const std::string_view strComment = parse.signature.strTrustedComment;
  // The comment points into the input it came from.
  if (strComment.data() < strText.data() ||
      strComment.data() + strComment.size() > strText.data() + strText.size()) {
    std::abort();
  }
  // A key of zeros signs nothing: whatever the input, it must not verify.
  quillmere::SMinisignPublicKey key;
  key.keyId = parse.signature.keyId;
  if (quillmere::VerifyMinisign(key, parse.signature, "file") == quillmere::EMinisignError::None) {
    std::abort();
  }
  return 0;
}
