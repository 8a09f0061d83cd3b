// Release signatures: files signed by the real minisign with key pairs made for the test,
// then changed the ways an attacker or a broken transfer would change them.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Signing.h"
#include "tests/support/TempDir.h"
#include "update/Minisign.h"
#include "update/UpdateRules.h"

namespace quillmere {
namespace {

using test::Base64Decode;
using test::Base64Encode;
using test::CScopedTempDir;

// The trusted comment the release script writes.
constexpr char kComment[] = "version:1.2.3.4 file:quillmere timestamp:1700000000";

// Two key pairs and a program signed by minisign in both forms; made once for the suite.
class MinisignTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. It generates key pairs a and b without passwords, then
  // signs prog four ways: prehashed by default with a (prog.ED), legacy with -l (prog.Ed), with b
  // (prog.B), and with a but without -t (prog.default), so minisign writes its own trusted
  // comment. Names are relative because Minisign runs in the temporary folder.
  static void SetUpTestSuite() {
    s_pTmp = new CScopedTempDir();
    const std::string strDir = s_pTmp->Path() + "/";
    // Not a program: the signature does not care, and the bytes cross a piece boundary.
    std::string strProgram =
        "\x7F"
        "ELF";
    // The program is 5004 bytes, so Verdict feeds it in six pieces of 1000 bytes, the last only 4
    // bytes long; the byte values wrap as char.
    for (int i = 0; i < 5000; ++i) strProgram += static_cast<char>(i * 7 + 3);
    test::WriteFile(strDir + "prog", strProgram);
    Minisign({"-G", "-W", "-p", "a.pub", "-s", "a.key"});
    Minisign({"-G", "-W", "-p", "b.pub", "-s", "b.key"});
    Minisign({"-S", "-s", "a.key", "-m", "prog", "-x", "prog.ED", "-t", kComment});
    Minisign({"-S", "-l", "-s", "a.key", "-m", "prog", "-x", "prog.Ed", "-t", kComment});
    Minisign({"-S", "-s", "b.key", "-m", "prog", "-x", "prog.B", "-t", kComment});
    Minisign({"-S", "-s", "a.key", "-m", "prog", "-x", "prog.default"});
    s_strProgram = strProgram;
    // In a .pub file the first line is the untrusted comment and the second the key line.
    s_strPubA = SecondLine(test::ReadFile(strDir + "a.pub"));
    s_strPubB = SecondLine(test::ReadFile(strDir + "b.pub"));
    s_strSigED = test::ReadFile(strDir + "prog.ED");
    s_strSigEd = test::ReadFile(strDir + "prog.Ed");
    s_strSigB = test::ReadFile(strDir + "prog.B");
    s_strSigDefault = test::ReadFile(strDir + "prog.default");
  }
  static void TearDownTestSuite() {
    // Removes the temporary folder with all keys and signatures in it.
    delete s_pTmp;
    s_pTmp = nullptr;
  }

  static void Minisign(const std::vector<std::string>& arrArgs) {
    std::vector<std::string> arrArgv;
    arrArgv.reserve(arrArgs.size() + 1);
    // The program path comes first; the working folder is the temporary one, so the relative file
    // names in arrArgs resolve there.
    arrArgv.push_back(test::MinisignProgram());
    for (const std::string& strArg : arrArgs) arrArgv.push_back(strArg);
    // minisign's defaults live under $HOME: the test's own folder stands in for it.
    ASSERT_EQ(test::RunCommand(arrArgv, s_pTmp->Path(), {{"HOME", s_pTmp->Path()}}), 0)
        << arrArgs.front();
  }
  static std::string SecondLine(const std::string& strText) {
    // Takes the text from after the first line end up to the next one or the end; with no line end
    // at all, npos + 1 wraps to 0 and the whole text comes back.
    const std::size_t nStart = strText.find('\n') + 1;
    return strText.substr(nStart, strText.find('\n', nStart) - nStart);
  }

  static CScopedTempDir* s_pTmp;
  static std::string s_strProgram, s_strPubA, s_strPubB, s_strSigED, s_strSigEd, s_strSigB,
      s_strSigDefault;
};

// Static members are defined here; SetUpTestSuite fills them before any test of the suite runs.
CScopedTempDir* MinisignTest::s_pTmp = nullptr;
std::string MinisignTest::s_strProgram, MinisignTest::s_strPubA, MinisignTest::s_strPubB,
    MinisignTest::s_strSigED, MinisignTest::s_strSigEd, MinisignTest::s_strSigB,
    MinisignTest::s_strSigDefault;

// strText with line nLine (from 1) replaced by strLine.
std::string WithLine(const std::string& strText, int nLine, const std::string& strLine) {
  std::size_t nStart = 0;
  // nStart moves past one line end for each earlier line. The replaced line must end in a line
  // end, which is kept: otherwise nEnd is npos and substr throws.
  for (int i = 1; i < nLine; ++i) nStart = strText.find('\n', nStart) + 1;
  const std::size_t nEnd = strText.find('\n', nStart);
  return strText.substr(0, nStart) + strLine + strText.substr(nEnd);
}
std::string Line(const std::string& strText, int nLine) {
  std::size_t nStart = 0;
  // Unlike WithLine, this also takes a last line without a line end.
  for (int i = 1; i < nLine; ++i) nStart = strText.find('\n', nStart) + 1;
  return strText.substr(nStart, strText.find('\n', nStart) - nStart);
}
// The base64 text strB64 with its decoded bytes from nOffset replaced by strBytes.
std::string PatchBase64(const std::string& strB64, std::size_t nOffset,
                        const std::string& strBytes) {
  std::string strRaw = Base64Decode(strB64);
  // nOffset counts decoded bytes. In a signature line, bytes 0 and 1 are the tag, 2 to 9 the key
  // id and 10 on the signature, so "E" at offset 1 turns "ED" into "EE" and offset 40 lands inside
  // the signature.
  strRaw.replace(nOffset, strBytes.size(), strBytes);
  return Base64Encode(strRaw);
}

// What a download would make of it: the signature's verdict fed in pieces, then whether
// the trusted comment names the announced version.
std::string Verdict(const std::string& strPublicKey, const std::string& strSignature,
                    const std::string& strFile, const std::string& strVersion) {
  // The checks run in the order a download meets them: public key, signature text, the file in
  // 1000-byte pieces, then the version. The first failure's name is the verdict. An empty file
  // makes no Update call.
  const std::optional<SMinisignPublicKey> key = ParseMinisignPublicKey(strPublicKey);
  if (!key) return "bad public key";
  const SMinisignParse parsed = ParseMinisignSignature(strSignature);
  if (parsed.eError != EMinisignError::None) return MinisignErrorName(parsed.eError);
  CMinisignVerifier verifier(*key, parsed.signature);
  // nPos steps by 1000, and substr clamps the last piece to the bytes left.
  for (std::size_t nPos = 0; nPos < strFile.size(); nPos += 1000) {
    verifier.Update(std::string_view(strFile).substr(nPos, 1000));
  }
  const EMinisignError eError = verifier.Finish();
  if (eError != EMinisignError::None) return MinisignErrorName(eError);
  if (!TrustedCommentNamesVersion(parsed.signature.strTrustedComment, strVersion)) {
    return "other version";
  }
  return "valid";
}

// Most rows start from the prehashed signature and change one thing, so each verdict shows which
// check catches that change.
TEST_F(MinisignTest, SignaturesAreCheckedAgainstKeyFileCommentAndVersion) {
  const std::string& strSig = s_strSigED;
  const std::string strSigLine = Line(strSig, 2);
  std::string strChanged = s_strProgram;
  // Flips the lowest bit of byte 2500, inside the third piece.
  strChanged[2500] = static_cast<char>(strChanged[2500] ^ 1);
  // The public key of A with B's key bytes: the key id alone proves nothing.
  const std::string strPubAWithKeyB =
      PatchBase64(s_strPubA, 10, Base64Decode(s_strPubB).substr(10, 32));
  std::string strCrLf;
  // Every line end becomes CR LF, the last one included.
  for (char c : strSig) strCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  // One case: key line, signature text, file and announced version go in, and the expected verdict
  // name comes out.
  struct SRow {
    const char* pszName;
    std::string strPublicKey;
    std::string strSignature;
    std::string strFile;
    std::string strVersion;
    const char* pszVerdict;
  };
  const SRow arrRows[] = {
      {"prehashed, as minisign signs by default", s_strPubA, strSig, s_strProgram, "1.2.3.4",
       "valid"},
      {"legacy form", s_strPubA, s_strSigEd, s_strProgram, "1.2.3.4", "valid"},
      {"CR LF line ends", s_strPubA, strCrLf, s_strProgram, "1.2.3.4", "valid"},
      {"no final line end", s_strPubA, strSig.substr(0, strSig.size() - 1), s_strProgram, "1.2.3.4",
       "valid"},
      {"untrusted comment changed", s_strPubA,
       WithLine(strSig, 1, "untrusted comment: anything at all"), s_strProgram, "1.2.3.4", "valid"},
      {"file changed by one byte", s_strPubA, strSig, strChanged, "1.2.3.4", "file not signed"},
      {"file changed by one byte, legacy", s_strPubA, s_strSigEd, strChanged, "1.2.3.4",
       "file not signed"},
      {"file one byte longer", s_strPubA, strSig, s_strProgram + "x", "1.2.3.4", "file not signed"},
      {"file one byte shorter", s_strPubA, strSig, s_strProgram.substr(1), "1.2.3.4",
       "file not signed"},
      {"empty file", s_strPubA, strSig, "", "1.2.3.4", "file not signed"},
      {"signed by another key", s_strPubA, s_strSigB, s_strProgram, "1.2.3.4",
       "signed by another key"},
      {"wrong key", s_strPubB, strSig, s_strProgram, "1.2.3.4", "signed by another key"},
      {"wrong key id in the signature", s_strPubA,
       WithLine(strSig, 2, PatchBase64(strSigLine, 2, "12345678")), s_strProgram, "1.2.3.4",
       "signed by another key"},
      {"wrong key with the right key id", strPubAWithKeyB, strSig, s_strProgram, "1.2.3.4",
       "trusted comment not signed"},
      {"trusted comment changed", s_strPubA,
       WithLine(strSig, 3, "trusted comment: version:1.2.3.5 file:quillmere timestamp:1700000000"),
       s_strProgram, "1.2.3.5", "trusted comment not signed"},
      {"trusted comment with a blank added", s_strPubA, WithLine(strSig, 3, Line(strSig, 3) + " "),
       s_strProgram, "1.2.3.4", "trusted comment not signed"},
      {"signature byte changed", s_strPubA,
       WithLine(strSig, 2, PatchBase64(strSigLine, 40, "\x01")), s_strProgram, "1.2.3.4",
       "trusted comment not signed"},
      {"version mismatch", s_strPubA, strSig, s_strProgram, "1.2.3.5", "other version"},
      {"version mismatch, legacy", s_strPubA, s_strSigEd, s_strProgram, "2.0.0.0", "other version"},
      {"no version in the comment", s_strPubA, s_strSigDefault, s_strProgram, "1.2.3.4",
       "other version"},
      {"empty", s_strPubA, "", s_strProgram, "1.2.3.4", "signature file cut short"},
      {"three lines", s_strPubA, strSig.substr(0, strSig.rfind('\n', strSig.size() - 2) + 1),
       s_strProgram, "1.2.3.4", "signature file cut short"},
      {"cut inside line 2", s_strPubA, strSig.substr(0, strSig.find('\n') + 50), s_strProgram,
       "1.2.3.4", "signature file cut short"},
      {"cut inside line 4", s_strPubA, strSig.substr(0, strSig.size() - 10), s_strProgram,
       "1.2.3.4", "signature file malformed"},
      {"oversized", s_strPubA,
       WithLine(strSig, 1, "untrusted comment: " + std::string(kMaxSignatureFile, 'x')),
       s_strProgram, "1.2.3.4", "signature file too large"},
      {"untrusted comment longer than minisign reads", s_strPubA,
       WithLine(strSig, 1, "untrusted comment: " + std::string(1004, 'x')), s_strProgram, "1.2.3.4",
       "signature file malformed"},
      {"not base64", s_strPubA,
       WithLine(strSig, 2, strSigLine.substr(0, 10) + "*" + strSigLine.substr(11)), s_strProgram,
       "1.2.3.4", "signature file malformed"},
      {"base64 padding missing", s_strPubA,
       WithLine(strSig, 2, strSigLine.substr(0, strSigLine.size() - 1)), s_strProgram, "1.2.3.4",
       "signature file malformed"},
      {"blank after the base64", s_strPubA, WithLine(strSig, 4, Line(strSig, 4) + " "),
       s_strProgram, "1.2.3.4", "signature file malformed"},
      {"signature line too short", s_strPubA, WithLine(strSig, 2, strSigLine.substr(0, 96)),
       s_strProgram, "1.2.3.4", "signature file malformed"},
      {"no trusted comment prefix", s_strPubA,
       WithLine(strSig, 3, "trusted comment:" + Line(strSig, 3).substr(17)), s_strProgram,
       "1.2.3.4", "signature file malformed"},
      {"leading blank line", s_strPubA, "\n" + strSig, s_strProgram, "1.2.3.4",
       "signature file malformed"},
      {"NUL in the trusted comment", s_strPubA,
       WithLine(strSig, 3, Line(strSig, 3) + std::string(1, '\0') + "x"), s_strProgram, "1.2.3.4",
       "signature file malformed"},
      {"unknown algorithm", s_strPubA, WithLine(strSig, 2, PatchBase64(strSigLine, 1, "E")),
       s_strProgram, "1.2.3.4", "unknown signature algorithm"},
      {"a line after the signature", s_strPubA, strSig + "extra\n", s_strProgram, "1.2.3.4",
       "data after the signature"},
      {"public key with a blank", s_strPubA + " ", strSig, s_strProgram, "1.2.3.4",
       "bad public key"},
  };
  for (const SRow& row : arrRows) {
    // SCOPED_TRACE puts the row's name in any failure message, and EXPECT_EQ keeps going through
    // every row.
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(Verdict(row.strPublicKey, row.strSignature, row.strFile, row.strVersion),
              row.pszVerdict);
  }
}

TEST_F(MinisignTest, SwitchedFormPassesOffTheDigestAsTheFile) {
  // Neither the form nor the key id is signed: "ED" turned into "Ed" makes the signature
  // one over the 64-byte digest itself. The signature alone cannot tell; a download
  // refuses such a file because it is no program (see the update check's tests).
  const std::string strSwitched = WithLine(s_strSigED, 2, PatchBase64(Line(s_strSigED, 2), 1, "d"));
  // The 64-byte digest given as the file now passes, and the real program no longer does.
  EXPECT_EQ(Verdict(s_strPubA, strSwitched, test::Blake2b512(s_strProgram), "1.2.3.4"), "valid");
  EXPECT_EQ(Verdict(s_strPubA, strSwitched, s_strProgram, "1.2.3.4"), "file not signed");
}

TEST(Minisign, PublicKeyLine) {
  const test::CTestReleaseKey key;
  const std::string strLine = key.PublicKeyLine();
  // The 42 raw bytes of tag, key id and key encode to 56 characters.
  ASSERT_EQ(strLine.size(), 56u);
  struct SRow {
    const char* pszName;
    std::string strLine;
    bool bAccepted;
  };
  // "cut short" keeps 52 characters, whole groups of four that decode without error to 39 bytes;
  // "another algorithm" makes the tag "ED".
  const SRow arrRows[] = {
      {"as minisign prints it", strLine, true},
      {"with its line end", strLine + "\n", false},
      {"with a blank before", " " + strLine, false},
      {"cut short", strLine.substr(0, 52), false},
      {"empty", "", false},
      {"another algorithm", PatchBase64(strLine, 1, "D"), false},
      {"the whole .pub file", "untrusted comment: minisign public key\n" + strLine, false},
  };
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(ParseMinisignPublicKey(row.strLine).has_value(), row.bAccepted);
  }
  // The key id and key are the bytes after "Ed".
  const std::optional<SMinisignPublicKey> parsed = ParseMinisignPublicKey(strLine);
  ASSERT_TRUE(parsed);
  const std::string strRaw = Base64Decode(strLine);
  // Bytes 2 to 9 are the key id, and 10 to 41 the key.
  EXPECT_EQ(std::string(parsed->keyId.begin(), parsed->keyId.end()), strRaw.substr(2, 8));
  EXPECT_EQ(std::string(parsed->key.begin(), parsed->key.end()), strRaw.substr(10, 32));
}

// Our own signer (used by the other update tests) writes what minisign verifies.
TEST_F(MinisignTest, TestSignerAgreesWithMinisign) {
  const test::CTestReleaseKey key;
  const std::string strDir = s_pTmp->Path() + "/";
  // own.pub takes the .pub layout minisign reads: an untrusted comment line, then the key line.
  test::WriteFile(strDir + "own.pub", "untrusted comment: test\n" + key.PublicKeyLine() + "\n");
  for (EMinisignAlgorithm eAlgorithm :
       {EMinisignAlgorithm::Prehashed, EMinisignAlgorithm::Legacy}) {
    // The same own.minisig is rewritten for each form; Minisign fails the test unless minisign -V
    // exits with 0.
    test::WriteFile(strDir + "own.minisig", key.Sign(s_strProgram, kComment, eAlgorithm));
    Minisign({"-V", "-q", "-p", "own.pub", "-m", "prog", "-x", "own.minisig"});
  }
}

}  // namespace
}  // namespace quillmere
