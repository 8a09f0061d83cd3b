#pragma once

#include <cerrno>
#include <string>

namespace quillmere {

// A failure that is the program's own rather than the system's, with its own text. The
// code lies beyond every errno value.
inline constexpr int kErrChangedWhileCopied = 0x10000;  // "File changed while it was copied"

// The outcome of a system operation: success, or the errno value it failed with.
// A failed operation hands its error back with the result, so nothing that runs
// afterwards (a log write, a lock) can replace it before it is reported.
class CSysError {
 public:
  CSysError() = default;

  // The error of a call that just failed and left its code in errno.
  static CSysError FromErrno();
  static CSysError FromCode(int nCode) { return CSysError(nCode); }

  bool Ok() const { return m_nCode == 0; }
  bool Failed() const { return m_nCode != 0; }
  int Code() const { return m_nCode; }

  // The same error, marked as met while reading the source of a copy (rather than
  // writing the copy), so that its report names the source's path.
  CSysError OnSource() const {
    CSysError err(*this);
    err.m_bOnSource = true;
    return err;
  }
  bool IsOnSource() const { return m_bOnSource; }

  // The system's text for the error (or the program's own, for its own codes), ending
  // with "\r\n" so that a log entry that carries it keeps its two lines. Empty for
  // success.
  std::string Text() const;

 private:
  explicit CSysError(int nCode) : m_nCode(nCode) {}
  int m_nCode = 0;
  bool m_bOnSource = false;
};

// Calls fnCall again for as long as it fails with EINTR: a signal that lands while a
// network or FUSE file system is slow to answer interrupts the call without anything
// having happened. Not for close, which has closed the descriptor even then.
template <typename FnCall>
auto RetryOnEintr(FnCall fnCall) {
  for (;;) {
    const auto nResult = fnCall();
    if (nResult >= 0 || errno != EINTR) return nResult;
  }
}

}  // namespace quillmere
