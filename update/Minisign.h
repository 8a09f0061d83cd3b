#pragma once

// Detached signatures in minisign's format: the public key line and the four-line
// ".minisig" file, and their verification (Ed25519 through libsodium).
//
// Parsing is a pure function of its text: no files, no network, no allocation, and it
// never reads outside the text it is given, whatever the text holds.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A signature file is a few hundred bytes; anything beyond this is not one.
inline constexpr std::size_t kMaxSignatureFile = std::size_t{16} * 1024;

inline constexpr std::size_t kMinisignKeyIdSize = 8;
inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using MinisignKeyId = std::array<unsigned char, kMinisignKeyIdSize>;

// The public key as minisign prints it: base64 of "Ed", the key id and the Ed25519 key.
struct SMinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<unsigned char, kEd25519KeySize> key{};
};

// What the signature covers.
enum class EMinisignAlgorithm {
  Legacy,     // "Ed": the file's bytes themselves
  Prehashed,  // "ED", minisign's default: the BLAKE2b-512 digest of the file
};

// A parsed ".minisig" file. strTrustedComment points into the text that was parsed, which
// must outlive it.
struct SMinisignSignature {
  EMinisignAlgorithm eAlgorithm = EMinisignAlgorithm::Prehashed;
  MinisignKeyId keyId{};
  std::array<unsigned char, kEd25519SignatureSize> fileSignature{};
  std::string_view strTrustedComment;  // the bytes after "trusted comment: " on line 3
  // Over fileSignature followed by the trusted comment.
  std::array<unsigned char, kEd25519SignatureSize> commentSignature{};
};

enum class EMinisignError {
  None,
  TooLarge,             // more than kMaxSignatureFile bytes
  Truncated,            // fewer than four lines
  Malformed,            // a line not as minisign writes it (prefix, base64, length, NUL, CR)
  UnknownAlgorithm,     // neither "Ed" nor "ED"
  TrailingData,         // anything after the fourth line
  WrongKeyId,           // signed by another key than the one trusted
  BadCommentSignature,  // the trusted comment is not the one that was signed
  BadFileSignature,     // the file is not the one that was signed
  NoCrypto,             // libsodium could not be initialised
};

// A short English name of eError, for messages and test output.
const char* MinisignErrorName(EMinisignError eError);

// The public key from its base64 line, exactly as minisign prints it (no blanks, no line
// end); nothing when it is not one.
std::optional<SMinisignPublicKey> ParseMinisignPublicKey(std::string_view strLine);

struct SMinisignParse {
  EMinisignError eError = EMinisignError::None;
  SMinisignSignature signature;  // valid when eError is None
};

// The four lines of a ".minisig" file: "untrusted comment: ...", the signature, "trusted
// comment: ...", the signature over the comment. Lines end with LF or CR LF; the last
// line end may be missing. Stricter than minisign itself: nothing may follow line 4.
SMinisignParse ParseMinisignSignature(std::string_view strText);

// Verifies one file against a parsed signature, fed in pieces as the file is read or
// received. Not thread-safe; one object per file.
class CMinisignVerifier {
 public:
  // signature's trusted comment must stay valid while the object is used.
  CMinisignVerifier(const SMinisignPublicKey& key, const SMinisignSignature& signature);
  ~CMinisignVerifier();
  CMinisignVerifier(const CMinisignVerifier&) = delete;
  CMinisignVerifier& operator=(const CMinisignVerifier&) = delete;

  // What can be told before the file: the key id, and the signature over the trusted
  // comment. None when both are right.
  EMinisignError CheckKeyAndComment() const;

  // For a legacy signature the file is held in memory until Finish: room for nBytes
  // can be made at once. Does nothing for a prehashed one.
  void Reserve(std::size_t nBytes);
  // The next piece of the file. May throw std::bad_alloc for a legacy signature.
  void Update(std::string_view piece);
  // Once, after the last piece: None when the key, the comment and the file all verify.
  EMinisignError Finish();

 private:
  struct SHashState;  // libsodium's, kept out of this header

  const SMinisignPublicKey m_key;
  const SMinisignSignature m_signature;
  bool m_bSodium = false;
  std::unique_ptr<SHashState> m_pHash;  // prehashed: the digest so far
  std::string m_strLegacyFile;          // legacy: the file so far
};

// The whole check of one file in memory: key id, trusted comment and file.
EMinisignError VerifyMinisign(const SMinisignPublicKey& key, const SMinisignSignature& signature,
                              std::string_view strFile);

}  // namespace quillmere
