#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"

namespace quillmere::test {

// Both kinds of temporary file a copy can write, for tests that run with each.
inline auto BothTempFiles() {
  return ::testing::Values(ETempFiles::UnnamedWherePossible, ETempFiles::Named);
}

// "Named" or "Unnamed", as a parameterized test's name suffix.
inline std::string TempFilesName(const ::testing::TestParamInfo<ETempFiles>& info) {
  return info.param == ETempFiles::Named ? "Named" : "Unnamed";
}

}  // namespace quillmere::test
