# Installs the build into a scratch prefix and checks that everything lands where the
# desktop, man, bash-completion, systemd and the program look for it. Run with
# -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/quillmere
  bin/quillmere-cli
  # F1 looks here, relative to the program; minimal installs drop share/doc.
  share/quillmere/quillmere.html
  share/applications/quillmere.desktop
  share/icons/hicolor/scalable/apps/quillmere.svg
  share/icons/hicolor/16x16/apps/quillmere.png
  share/icons/hicolor/48x48/apps/quillmere.png
  share/icons/hicolor/256x256/apps/quillmere.png
  share/metainfo/org.quillmere.quillmere.metainfo.xml
  share/man/man1/quillmere.1.gz
  share/man/man1/quillmere-cli.1.gz
  share/bash-completion/completions/quillmere-cli
  lib/systemd/user/quillmere-cli@.service
  lib/systemd/user/quillmere-cli@.timer
  share/doc/quillmere/copyright
  share/doc/quillmere/changelog.gz
)
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program quillmere quillmere-cli)
  execute_process(COMMAND test -x "${PREFIX}/bin/${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "not executable: bin/${program}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/quillmere.desktop" exec REGEX "^Exec=")
if(NOT exec MATCHES "^Exec=quillmere %f;Exec=quillmere --edit;Exec=quillmere --edit --choose$")
  message(FATAL_ERROR "the desktop entry does not start the program and its job editor: ${exec}")
endif()
# The service starts the program installed beside it.
file(STRINGS "${PREFIX}/lib/systemd/user/quillmere-cli@.service" exec REGEX "^ExecStart=")
if(NOT exec STREQUAL "ExecStart=${PREFIX}/bin/quillmere-cli --yes %E/quillmere/%i.txt")
  message(FATAL_ERROR "the service does not start the installed program: ${exec}")
endif()
# The man pages are roff that man can read.
execute_process(COMMAND sh -c "gzip -dc \"$0\" | head -c 1000" "${PREFIX}/share/man/man1/quillmere-cli.1.gz"
  OUTPUT_VARIABLE page RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT page MATCHES "\\.TH \"quillmere-cli\" \"1\"")
  message(FATAL_ERROR "the man page is not roff: ${page}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
