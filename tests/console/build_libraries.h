// The libraries the console loads by name (LoadLibraryA) taken from the build's library folder,
// "lib" beside the test program, instead of the program folder a test gives the console.
#pragma once

#include <memory>

#include "rtl/files.h"
#include "tests/support/env.h"

namespace consoletest {

// KELVADON_LIBDIR set to the build's library folder until the object goes.
inline std::unique_ptr<testsupport::ScopedEnv> UseBuildLibraries() {
  return std::make_unique<testsupport::ScopedEnv>(
      "KELVADON_LIBDIR", rtl::ExtractFilePath(rtl::ProgramFileName()) + "lib");
}

}  // namespace consoletest
