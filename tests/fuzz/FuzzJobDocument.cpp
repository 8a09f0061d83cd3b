// The job editor's document on any bytes: a file the loader accepts is written back
// byte for byte when nothing changed, and a job changed as the input's last byte says
// is written so that it reads back as that job.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/JobDocument.h"

namespace {

using quillmere::SJob;
using quillmere::SJobPair;

// One change, as a user makes them in the form.
void Edit(unsigned char cHow, SJob* pJob) {
  auto& arrPairs = pJob->arrPairs;
  switch (cHow % 6) {
    case 0:
      if (!arrPairs.empty()) arrPairs.erase(arrPairs.begin());
      break;
    case 1: {
      SJobPair pair;
      pair.strCopyFrom = "/added";
      pair.strCopyTo = "/to";
      pair.bInverseFilter = (cHow & 0x40) != 0;
      arrPairs.insert(arrPairs.begin() + static_cast<std::ptrdiff_t>(cHow % (arrPairs.size() + 1)),
                      pair);
      break;
    }
    case 2:
      if (!arrPairs.empty()) arrPairs.back().strCopyTo = "/changed";
      break;
    case 3:
      if (!arrPairs.empty()) {
        arrPairs.front().strFilter = "*.x;*.y";
        arrPairs.front().bProcessSubfolders = !arrPairs.front().bProcessSubfolders;
      }
      break;
    case 4:
      pJob->bCreateLog = !pJob->bCreateLog;
      pJob->strLogFile = "/log";
      break;
    default:
      if (arrPairs.size() > 1) std::swap(arrPairs.front(), arrPairs.back());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);
  quillmere::CJobDocument doc;
  if (!doc.Read(strText).Ok()) return 0;
  std::string strWritten;
  if (!doc.Write(doc.Job(), &strWritten) || strWritten != strText) std::abort();

  SJob job = doc.Job();
  Edit(nSize > 0 ? pData[nSize - 1] : 0, &job);
  if (!doc.Write(job, &strWritten)) return 0;  // a value the file cannot say
  quillmere::CJobDocument written;
  if (!written.Read(strWritten).Ok() || !(written.Job() == job)) std::abort();
  return 0;
}
