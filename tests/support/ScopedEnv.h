#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmere::test {

// Sets an environment variable of this process (and the children it starts) for one
// scope, nullptr unsetting it, and restores it afterwards. Not thread-safe.
class CScopedEnv {
 public:
  CScopedEnv(const char* pszName, const char* pszValue) : m_strName(pszName) {
    if (const char* pszOld = std::getenv(pszName)) m_strOld = pszOld;
    if (pszValue) {
      ::setenv(pszName, pszValue, 1);
    } else {
      ::unsetenv(pszName);
    }
  }
  ~CScopedEnv() {
    if (m_strOld) {
      ::setenv(m_strName.c_str(), m_strOld->c_str(), 1);
    } else {
      ::unsetenv(m_strName.c_str());
    }
  }
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;

 private:
  std::string m_strName;
  std::optional<std::string> m_strOld;
};

}  // namespace quillmere::test
