// The version service's answer, as any bytes: the fields and the decision must hold
// together whatever a service (or someone posing as one) sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/UpdateRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize < 1) return 0;
  // The first byte chooses the circumstances; the rest is the answer, cut as the check
  // cuts it.
  const std::uint8_t nFlags = pData[0];
  std::string_view strAnswer(reinterpret_cast<const char*>(pData + 1), nSize - 1);
  strAnswer = strAnswer.substr(0, quillmere::kAnswerSize);

  std::size_t nPos = 0;
  while (const std::optional<std::string> strField = quillmere::NextField(strAnswer, nPos)) {
    if (nPos > strAnswer.size() || strField->find(';') != std::string::npos) std::abort();
  }

  quillmere::SUpdateFacts facts;
  facts.strAnswer = strAnswer;
  facts.strOwnVersion = (nFlags & 1U) != 0 ? "1.2.3.4" : "Undef";
  facts.bReplaceable = (nFlags & 2U) != 0;
  facts.bSignatureKey = (nFlags & 4U) != 0;
  facts.nLastRequest = (nFlags & 8U) != 0 ? 1'700'000'000U : 0U;
  facts.nNow = 1'700'100'000U;
  const quillmere::SUpdateDecision decision = quillmere::DecideUpdate(facts);
  if (decision.eAction != quillmere::EUpdateAction::None) {
    // Nothing is ever offered that could not be checked and put in place, nor the
    // version that is running.
    if (!facts.bReplaceable || !facts.bSignatureKey) std::abort();
    if (decision.strLastVersion == facts.strOwnVersion) std::abort();
    if (strAnswer.find(decision.strUrl) == std::string_view::npos) std::abort();
  }
  return 0;
}
