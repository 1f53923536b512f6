/*
 * Checks the Windows-style module calls against fixture shared libraries. LoadLibraryA turns a DLL
 * name, in any letter case and with or without ".dll", into a file in one library folder.
 * GetProcAddress finds entry points in that file, GetModuleFileNameA reports its resolved path,
 * and FreeLibrary counts references down to a dead handle. The folder comes from KELVADON_LIBDIR,
 * or from the program folder's lib/ when that variable is unset or empty, so most tests point it
 * at WIN_FIXTURE_DIR. Error codes are read after SetLastError(0), so a code left by an earlier
 * call cannot satisfy a check.
 */
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/win.h"
#include "rtl/files.h"
#include "tests/support/env.h"
#include "tests/support/files.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

using IntFunction = int (*)();

class LoadLibraryTest : public ::testing::Test {
 protected:
  // Set when each fixture test is constructed, so every TEST_F loads the fixture libraries rather
  // than whatever the environment names.
  ScopedEnv libDir_{"KELVADON_LIBDIR", std::string(WIN_FIXTURE_DIR)};
};

TEST_F(LoadLibraryTest, DllNameInAnyCaseFindsTheSocketLibrary) {
  // Five spellings of two base names: wsock32 and ws2_32 must both reach the same file, with or
  // without extension.
  const char* names[] = {"WSOCK32.DLL", "wsock32.dll", "wsock32", "Ws2_32.Dll", "ws2_32"};
  HMODULE first = nullptr;
  for (const char* name : names) {
    SetLastError(0);
    HMODULE h = LoadLibraryA(name);
    ASSERT_NE(h, nullptr) << name;
    // A successful load must also leave no error behind.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name;
    if (!first) first = h;
    // One file, one handle, whatever name led to it.
    EXPECT_EQ(h, first) << name;
    auto answer = reinterpret_cast<IntFunction>(GetProcAddress(h, "fixture_answer"));
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_EQ(answer(), 42);
  }
  // Each of the five loads added one reference, so five frees balance them and each must succeed;
  // the handle only dies on the last one.
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_TRUE(FreeLibrary(first));
}

TEST_F(LoadLibraryTest, MissingSymbolGives127) {
  HMODULE socket = LoadLibraryA("wsock32.dll");
  HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
  ASSERT_NE(socket, nullptr);
  ASSERT_NE(advapi, nullptr);
  // Two different files get two different handles.
  EXPECT_NE(socket, advapi);

  const struct {
    HMODULE module;
    const char* name;
  } missing[] = {
      {socket, "no_such_entry"},
      {socket, "fixture_plain"},       // exported, but without the prefix
      {socket, "wsk_fixture_answer"},  // the prefix is added, not expected from the caller
      {advapi, "getpid"},              // the C library's, reachable only as a dependency
      {socket, "socket"},              // never the C library's socket
  };
  for (const auto& m : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m.module, m.name), nullptr) << m.name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << m.name;
  }
  // The advapi32 fixture's export is found under the name the caller gives, unlike the socket
  // library's prefixed names above.
  auto plain = reinterpret_cast<IntFunction>(GetProcAddress(advapi, "fixture_advapi_answer"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain(), 32);
  EXPECT_TRUE(FreeLibrary(socket));
  EXPECT_TRUE(FreeLibrary(advapi));
}

TEST_F(LoadLibraryTest, ReferenceCountAndEntryPointsAfterTheLastFree) {
  HMODULE a = LoadLibraryA("wsock32.dll");
  HMODULE b = LoadLibraryA("ws2_32.dll");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a, b);
  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(a, "fixture_answer"));
  ASSERT_NE(answer, nullptr);

  // Two loads of one file leave a count of two, so after the first free the handle still resolves
  // names.
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_NE(GetProcAddress(a, "fixture_answer"), nullptr) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(b));
  // No reference left: the handle is dead, but a cached entry point still runs.
  SetLastError(0);
  // With the count at zero a further free is refused instead of going below zero.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(a, "fixture_answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The code behind the pointer is still mapped, since calling it returns 42.
  EXPECT_EQ(answer(), 42);

  // Loading again works and gives the same handle.
  HMODULE again = LoadLibraryA("WSOCK32");
  // A new load of the same file hands back the same handle value.
  EXPECT_EQ(again, a);
  EXPECT_TRUE(FreeLibrary(again));
}

TEST(LoadLibrary, UnmappedNamesGive126) {
  ScopedEnv libDir("KELVADON_LIBDIR", std::string(WIN_FIXTURE_DIR));
  // Unknown DLLs, kernel32, Unix file names, a doubled extension, the empty string and a full
  // Windows path all fail with ERROR_MOD_NOT_FOUND (126).
  for (const char* name : {"netapi32.dll", "radmin32.dll", "kernel32.dll", "wsock32.so",
                           "libwsock32.so", "wsock32.dll.dll", "", "C:\\WINDOWS\\wsock32.dll"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
  }
}

TEST(LoadLibrary, MissingOrBrokenFileGives126) {
  TempDir empty;
  TempDir broken;
  // A libwsock32.so that exists but cannot be loaded fails the same way as no file at all.
  broken.Write("libwsock32.so", "this is not a shared library\n");
  for (const TempDir* dir : {&empty, &broken}) {
    ScopedEnv libDir("KELVADON_LIBDIR", dir->path());
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("wsock32.dll"), nullptr) << dir->path();
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << dir->path();
  }
}

TEST(LoadLibrary, TheLibraryFolderIsTheOnlyPlaceLooked) {
  {
    ScopedEnv libDir("KELVADON_LIBDIR", std::string("/opt/kw/lib"));
    // The folder from the variable comes back with a trailing slash appended.
    EXPECT_EQ(LibraryDir(), "/opt/kw/lib/");
  }
  // A program folder with the library everywhere the system's loader or an older layout would
  // look, but for the library folder: none of them is taken.
  TempDir top;
  const std::string folder = top.path() + "/program/";
  const std::string fixture = std::string(WIN_FIXTURE_DIR) + "/libwsock32.so";
  // None of these places is the program folder's lib/, so the loads below must find nothing.
  for (const char* place : {"program/", "program/glibc-hwcaps/x86-64-v2/", "program/tls/",
                            "program/x86_64/", "lib/kelvadon/"}) {
    std::filesystem::create_directories(top.path() + "/" + place);
    std::filesystem::copy_file(fixture, top.path() + "/" + place + "libwsock32.so");
  }
  rtl::SetProgramDir(folder);
  // Unset (empty optional) and set to "" must both fall back to the program folder plus "lib/".
  for (auto unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv libDir("KELVADON_LIBDIR", unset);
    EXPECT_EQ(LibraryDir(), folder + "lib/");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("wsock32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  std::filesystem::create_directories(folder + "lib");
  std::filesystem::copy_file(fixture, folder + "lib/libwsock32.so");
  HMODULE h = LoadLibraryA("wsock32.dll");
  ASSERT_NE(h, nullptr);
  // The reported name is the canonical path, and the return value is its length without the NUL.
  const std::string loaded = std::filesystem::canonical(folder + "lib/libwsock32.so");
  char buf[PATH_MAX];
  EXPECT_EQ(GetModuleFileNameA(h, buf, sizeof buf), loaded.size());
  EXPECT_EQ(std::string(buf), loaded);
  EXPECT_TRUE(FreeLibrary(h));
  rtl::SetProgramDir("");
}

TEST(ModuleFileName, ProgramAndLoadedLibrary) {
  char exe[PATH_MAX] = {};
  // readlink writes no NUL, so the zeroed buffer and the size minus one keep the result
  // terminated.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string program(exe);
  ASSERT_EQ(rtl::ProgramDir().back(), '/');
  // ProgramDir is the running test binary's folder, ending in '/'.
  EXPECT_EQ(rtl::ProgramDir() + "platform_win_test", program);

  char buf[PATH_MAX];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), program.size());
  EXPECT_EQ(std::string(buf), program);

  // Too small: truncated with a NUL, result = size, error 122.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buf), program.substr(0, 4));

  ScopedEnv libDir("KELVADON_LIBDIR", std::string(WIN_FIXTURE_DIR));
  HMODULE h = LoadLibraryA("advapi32");
  ASSERT_NE(h, nullptr);
  char real[PATH_MAX];
  // The file behind "advapi32" is libkw_advapi32.so in the fixture folder, compared by its
  // resolved real path.
  ASSERT_NE(realpath(WIN_FIXTURE_DIR "/libkw_advapi32.so", real), nullptr);
  EXPECT_EQ(GetModuleFileNameA(h, buf, sizeof buf), std::strlen(real));
  EXPECT_STREQ(buf, real);
  EXPECT_TRUE(FreeLibrary(h));
  SetLastError(0);
  // After the last free the handle names no module: 0 and ERROR_MOD_NOT_FOUND, not the
  // ERROR_INVALID_HANDLE that GetProcAddress gives.
  EXPECT_EQ(GetModuleFileNameA(h, buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
