#pragma once

#include <unistd.h>

namespace quillmere {

// Owns a file descriptor and closes it when the scope ends. Move-only.
class CFd {
 public:
  explicit CFd(int nFd = -1) : m_nFd(nFd) {}
  ~CFd() {
    if (m_nFd >= 0) ::close(m_nFd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  CFd(CFd&& other) noexcept : m_nFd(other.Release()) {}
  CFd& operator=(CFd&& other) noexcept {
    if (this != &other) {
      if (m_nFd >= 0) ::close(m_nFd);
      m_nFd = other.Release();
    }
    return *this;
  }

  int Get() const { return m_nFd; }
  bool IsOpen() const { return m_nFd >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    const int nFd = m_nFd;
    m_nFd = -1;
    return nFd;
  }

 private:
  int m_nFd;
};

}  // namespace quillmere
