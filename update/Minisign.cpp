/*
 * Reads minisign's public key line and four-line signature files into fixed-size fields, and
 * verifies a file against them with libsodium's Ed25519. Both parsers go through
 * DecodeBase64Exact, which accepts only the one canonical text for the expected byte count.
 * CMinisignVerifier is fed the file through Update, after an optional Reserve, and Finish gives
 * the verdict, repeating CheckKeyAndComment first. VerifyMinisign runs that sequence over a file
 * held in memory.
 */
#include "update/Minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

namespace quillmere {

// These tie the header's hand-set sizes to libsodium's, so every array passed to
// crypto_sign_verify_detached has the length it reads.
static_assert(kEd25519KeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(kEd25519SignatureSize == crypto_sign_BYTES);

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign reads lines into fixed buffers and refuses longer ones; so does this.
constexpr std::size_t kMaxUntrustedLine = 1022;
constexpr std::size_t kMaxTrustedLine = 8190;
// The prehashed form signs the 64-byte BLAKE2b digest.
constexpr std::size_t kDigestSize = 64;
static_assert(kDigestSize == crypto_generichash_BYTES_MAX);

// Standard alphabet only: '-', '_', '=' and any other byte give -1, which DecodeBase64Exact treats
// as failure.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes standard base64 with '=' padding into exactly nOut bytes. Only the one text
// that encodes nOut bytes is accepted: no blanks, no missing or extra padding, no stray
// bits in the last character.
bool DecodeBase64Exact(std::string_view strText, unsigned char* pOut, std::size_t nOut) {
  // The length follows from nOut alone: a signature line holds 2+8+64 = 74 bytes, so nGroups = 25,
  // the text must be 100 characters and nPad = (3 - 74 % 3) % 3 = 1.
  const std::size_t nGroups = (nOut + 2) / 3;
  if (strText.size() != nGroups * 4) return false;
  const std::size_t nPad = (3 - nOut % 3) % 3;
  std::size_t nWritten = 0;
  for (std::size_t nGroup = 0; nGroup < nGroups; ++nGroup) {
    std::uint32_t nBits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t nAt = nGroup * 4 + i;
      const char c = strText[nAt];
      int nValue = 0;
      // Only the last nPad characters may, and must, be '='; they add zero bits, and an '='
      // earlier fails as a non-alphabet byte.
      if (nAt >= strText.size() - nPad) {
        if (c != '=') return false;
      } else {
        nValue = Base64Value(c);
        if (nValue < 0) return false;
      }
      nBits = (nBits << 6u) | static_cast<std::uint32_t>(nValue);
    }
    // Bytes come out high to low; in the last group those past nOut must be zero, so for the
    // 64-byte comment signature the low four bits of the final group's second character must be
    // zero.
    for (std::size_t i = 0; i < 3; ++i) {
      const auto nByte = static_cast<unsigned char>((nBits >> (16 - 8 * i)) & 0xFFu);
      if (nWritten < nOut) {
        pOut[nWritten++] = nByte;
      } else if (nByte != 0) {
        return false;  // bits beyond the data: another text for the same bytes
      }
    }
  }
  return true;
}

template <std::size_t N>
bool DecodeBase64Exact(std::string_view strText, std::array<unsigned char, N>& out) {
  return DecodeBase64Exact(strText, out.data(), out.size());
}

// The first four lines of strText, without their line ends, and whether anything follows
// (*pbMore). LF or CR LF end a line; the fourth may end with the text.
EMinisignError SplitLines(std::string_view strText, std::array<std::string_view, 4>& arrLines,
                          bool* pbMore) {
  std::size_t nPos = 0;
  for (std::string_view& strLine : arrLines) {
    // A line must start before the text ends: three lines each ended by LF give Truncated, while
    // an empty line in the middle is kept as an empty view.
    if (nPos >= strText.size()) return EMinisignError::Truncated;
    const std::size_t nEnd = strText.find('\n', nPos);
    const std::size_t nLineEnd = nEnd == std::string_view::npos ? strText.size() : nEnd;
    strLine = strText.substr(nPos, nLineEnd - nPos);
    // Only one CR directly before the LF is dropped; any other CR stays for HasControlBytes to
    // reject.
    if (!strLine.empty() && strLine.back() == '\r') strLine.remove_suffix(1);
    // Without a final LF the fourth line runs to the end and *pbMore is false; one extra LF after
    // line four makes it true.
    nPos = nEnd == std::string_view::npos ? strText.size() : nEnd + 1;
  }
  *pbMore = nPos < strText.size();
  return EMinisignError::None;
}

bool HasControlBytes(std::string_view strLine) {
  // minisign cuts a line at a NUL, and a lone CR is no line end: either would let the
  // bytes that are checked differ from the bytes that are shown.
  return strLine.find('\0') != std::string_view::npos ||
         strLine.find('\r') != std::string_view::npos;
}

// sodium_init returns 1 when already initialised and -1 on failure, so any non-negative result
// means ready.
bool SodiumReady() { return sodium_init() >= 0; }

}  // namespace

const char* MinisignErrorName(EMinisignError eError) {
  switch (eError) {
    case EMinisignError::None:
      return "valid";
    case EMinisignError::TooLarge:
      return "signature file too large";
    case EMinisignError::Truncated:
      return "signature file cut short";
    case EMinisignError::Malformed:
      return "signature file malformed";
    case EMinisignError::UnknownAlgorithm:
      return "unknown signature algorithm";
    case EMinisignError::TrailingData:
      return "data after the signature";
    case EMinisignError::WrongKeyId:
      return "signed by another key";
    case EMinisignError::BadCommentSignature:
      return "trusted comment not signed";
    case EMinisignError::BadFileSignature:
      return "file not signed";
    case EMinisignError::NoCrypto:
      return "no cryptography library";
  }
  return "unknown";
}

std::optional<SMinisignPublicKey> ParseMinisignPublicKey(std::string_view strLine) {
  // 42 bytes: the two-byte "Ed" tag, the key id and the key; the tag is checked, then dropped.
  std::array<unsigned char, 2 + kMinisignKeyIdSize + kEd25519KeySize> raw{};
  if (!DecodeBase64Exact(strLine, raw)) return std::nullopt;
  if (raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  SMinisignPublicKey key;
  std::copy_n(raw.begin() + 2, kMinisignKeyIdSize, key.keyId.begin());
  std::copy_n(raw.begin() + 2 + kMinisignKeyIdSize, kEd25519KeySize, key.key.begin());
  return key;
}

SMinisignParse ParseMinisignSignature(std::string_view strText) {
  SMinisignParse result;
  // Each failure returns a copy of result with its error set; fields filled before the failure are
  // not meant to be used.
  auto fail = [&result](EMinisignError eError) {
    result.eError = eError;
    return result;
  };
  if (strText.size() > kMaxSignatureFile) return fail(EMinisignError::TooLarge);
  std::array<std::string_view, 4> arrLines;
  bool bMore = false;
  const EMinisignError eSplit = SplitLines(strText, arrLines, &bMore);
  if (eSplit != EMinisignError::None) return fail(eSplit);
  for (std::string_view strLine : arrLines) {
    if (HasControlBytes(strLine)) return fail(EMinisignError::Malformed);
  }
  const auto [strUntrusted, strSignature, strTrusted, strCommentSignature] = arrLines;

  if (!strUntrusted.starts_with(kUntrustedPrefix) || strUntrusted.size() > kMaxUntrustedLine) {
    return fail(EMinisignError::Malformed);
  }

  std::array<unsigned char, 2 + kMinisignKeyIdSize + kEd25519SignatureSize> raw{};
  if (!DecodeBase64Exact(strSignature, raw)) return fail(EMinisignError::Malformed);
  SMinisignSignature& signature = result.signature;
  // The two leading bytes choose what fileSignature covers; the rest has the same layout in either
  // form.
  if (raw[0] == 'E' && raw[1] == 'd') {
    signature.eAlgorithm = EMinisignAlgorithm::Legacy;
  } else if (raw[0] == 'E' && raw[1] == 'D') {
    signature.eAlgorithm = EMinisignAlgorithm::Prehashed;
  } else {
    return fail(EMinisignError::UnknownAlgorithm);
  }
  std::copy_n(raw.begin() + 2, kMinisignKeyIdSize, signature.keyId.begin());
  std::copy_n(raw.begin() + 2 + kMinisignKeyIdSize, kEd25519SignatureSize,
              signature.fileSignature.begin());

  if (!strTrusted.starts_with(kTrustedPrefix) || strTrusted.size() > kMaxTrustedLine) {
    return fail(EMinisignError::Malformed);
  }
  // A view into strText, so the caller's text must outlive result.signature.
  signature.strTrustedComment = strTrusted.substr(kTrustedPrefix.size());

  if (!DecodeBase64Exact(strCommentSignature, signature.commentSignature)) {
    return fail(EMinisignError::Malformed);
  }
  // minisign ignores what follows; nothing should, so nothing may.
  if (bMore) return fail(EMinisignError::TrailingData);
  return result;
}

// ---- Verification

struct CMinisignVerifier::SHashState {
  crypto_generichash_state state;
};

CMinisignVerifier::CMinisignVerifier(const SMinisignPublicKey& key,
                                     const SMinisignSignature& signature)
    : m_key(key), m_signature(signature), m_bSodium(SodiumReady()) {
  // Without libsodium, or for a legacy signature, no hash state exists; Finish then stops at
  // NoCrypto before reading m_pHash, or verifies the buffered file.
  if (m_bSodium && m_signature.eAlgorithm == EMinisignAlgorithm::Prehashed) {
    m_pHash = std::make_unique<SHashState>();
    crypto_generichash_init(&m_pHash->state, nullptr, 0, kDigestSize);
  }
}

CMinisignVerifier::~CMinisignVerifier() = default;

EMinisignError CMinisignVerifier::CheckKeyAndComment() const {
  if (!m_bSodium) return EMinisignError::NoCrypto;
  // Neither the algorithm nor the key id is signed: the key id only says early, and
  // plainly, that another key signed.
  if (m_signature.keyId != m_key.keyId) return EMinisignError::WrongKeyId;
  // The comment signature covers the 64 file-signature bytes followed by the comment, so a comment
  // moved to another signature fails here.
  std::string strSigned(m_signature.fileSignature.begin(), m_signature.fileSignature.end());
  strSigned.append(m_signature.strTrustedComment);
  if (crypto_sign_verify_detached(m_signature.commentSignature.data(),
                                  reinterpret_cast<const unsigned char*>(strSigned.data()),
                                  strSigned.size(), m_key.key.data()) != 0) {
    return EMinisignError::BadCommentSignature;
  }
  return EMinisignError::None;
}

void CMinisignVerifier::Reserve(std::size_t nBytes) {
  if (m_signature.eAlgorithm == EMinisignAlgorithm::Legacy) m_strLegacyFile.reserve(nBytes);
}

void CMinisignVerifier::Update(std::string_view piece) {
  // m_pHash exists only for a prehashed signature with libsodium ready, so this branch and the
  // legacy one never both apply.
  if (m_pHash) {
    crypto_generichash_update(&m_pHash->state, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
  } else if (m_signature.eAlgorithm == EMinisignAlgorithm::Legacy) {
    m_strLegacyFile.append(piece);
  }
}

EMinisignError CMinisignVerifier::Finish() {
  // Repeating the check here means a caller who skipped CheckKeyAndComment still cannot get None
  // for a wrong key or comment.
  const EMinisignError eHead = CheckKeyAndComment();
  if (eHead != EMinisignError::None) return eHead;
  int nResult = -1;
  if (m_signature.eAlgorithm == EMinisignAlgorithm::Prehashed) {
    // Plain Ed25519 over the BLAKE2b-512 digest (not libsodium's Ed25519ph).
    std::array<unsigned char, kDigestSize> digest{};
    // Finalising consumes the hash state, which is why Finish is to be called once.
    crypto_generichash_final(&m_pHash->state, digest.data(), digest.size());
    nResult = crypto_sign_verify_detached(m_signature.fileSignature.data(), digest.data(),
                                          digest.size(), m_key.key.data());
  } else {
    nResult =
        crypto_sign_verify_detached(m_signature.fileSignature.data(),
                                    reinterpret_cast<const unsigned char*>(m_strLegacyFile.data()),
                                    m_strLegacyFile.size(), m_key.key.data());
  }
  return nResult == 0 ? EMinisignError::None : EMinisignError::BadFileSignature;
}

EMinisignError VerifyMinisign(const SMinisignPublicKey& key, const SMinisignSignature& signature,
                              std::string_view strFile) {
  CMinisignVerifier verifier(key, signature);
  // Checking first skips hashing or copying the file when the key or comment is wrong; Finish then
  // checks them again.
  const EMinisignError eHead = verifier.CheckKeyAndComment();
  if (eHead != EMinisignError::None) return eHead;
  verifier.Update(strFile);
  return verifier.Finish();
}

}  // namespace quillmere
