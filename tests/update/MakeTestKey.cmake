# Makes the release key pair that the test build of the window trusts, and the header
# that compiles its public key in. Run at build time with -DMINISIGN=... -DDIR=...; the
# secret key stays in DIR, in the build tree.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/home")
# minisign keeps its defaults under $HOME: a folder of its own keeps it away from the user's.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "HOME=${DIR}/home"
          "${MINISIGN}" -G -W -f -p "${DIR}/test-release.pub" -s "${DIR}/test-release.key"
  INPUT_FILE /dev/null
  OUTPUT_QUIET
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "minisign -G failed: ${result}")
endif()
file(STRINGS "${DIR}/test-release.pub" key REGEX "^RW")
file(WRITE "${DIR}/QuillmereUpdateKey.h"
  "// Generated with the test release key.\n#pragma once\n"
  "#define QUILLMERE_UPDATE_PUBLIC_KEY_TEXT \"${key}\"\n")
