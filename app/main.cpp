// quillmere: the window of Quillmere.

#include <cstdio>

#include <QApplication>

#include "app/QuillmereApp.h"
#include "update/VersionText.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  switch (quillmere::InfoRequest(argc, argv)) {
    case quillmere::EInfoRequest::Help:
      std::fputs(quillmere::kWindowUsage, stdout);
      return 0;
    case quillmere::EInfoRequest::Version:
      std::printf("quillmere %s\n", quillmere::FormatVersion(quillmere::CompiledVersion()).c_str());
      return 0;
    case quillmere::EInfoRequest::None:
      break;
  }
  // Takes Qt's own options (such as -platform) out of argc and argv.
  QApplication app(argc, argv);
  quillmere::CQuillmereApp theApp;
  theApp.m_strUpdateServer = QUILLMERE_UPDATE_SERVER_ADDRESS;
  theApp.InitInstance(argc, argv);
  return 0;
}
