// Real FTP clients (Python's ftplib, curl, lftp, ncftp, tnftp) against the server on 127.0.0.1,
// each run as a child process while the test's thread serves the messages: sessions, and
// byte-exact transfers in passive and active mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/net/ftp/ftp_fixture.h"

namespace {

using ftptest::Pattern;
using ftptest::RunWhilePumping;
using ftptest::ServerFixture;
using ftptest::ShellQuote;
using testsupport::ReadFile;

bool Installed(const char* program) {
  return std::filesystem::exists(program);
}

class FtpClients : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(fx.Home().File("sub")); }

  // The replies the server sent, one a line.
  std::string ServerReplies() const {
    std::string all;
    for (const std::string& a : fx.Answers)
      all += a + "\n";
    return all;
  }

  ServerFixture fx;
};

TEST_F(FtpClients, PythonFtplibSession) {
  if (!Installed("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  std::string out;
  const int rc = RunWhilePumping("timeout 30 /usr/bin/python3 " +
                                     ShellQuote(std::string(FTP_TEST_DIR) + "/ftp_client.py") +
                                     " " + fx.Port() + " tester s3cret session",
                                 out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "220 FTP Server ready.\n"
            "230 User tester logged in.\n"
            "/\n"
            "250 CWD command successful. \"/sub\" is current directory.\n"
            "/sub\n"
            "250 CWD command successful. \"/\" is current directory.\n"
            "/\n"
            "200 Ok. Parameter was ''.\n"
            "215 UNIX Type: L8 Internet Component Suite\n"
            "211-Extensions supported:|  SIZE|  REST STREAM|  MDTM|"
            "  MDTM YYYYMMDDHHMMSS[+-TZ] filename|  MLST size*;type*;perm*;create*;modify*;|"
            "  MFMT|  MD5|211 END\n"
            "221 Goodbye.\n");
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_F(FtpClients, PythonWrongPasswordIsRefusedLateAndThreeTimesCloses) {
  if (!Installed("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  fx.Server().LoginFailDelay = kFtpLoginFailDelayMs;
  std::string out;
  const int rc = RunWhilePumping("timeout 30 /usr/bin/python3 " +
                                     ShellQuote(std::string(FTP_TEST_DIR) + "/ftp_client.py") +
                                     " " + fx.Port() + " tester wrong refused",
                                 out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "220 FTP Server ready.\n"
            "refused 530 Login incorrect. late\n"
            "refused 530 Login incorrect. late\n"
            "refused 530 Login incorrect. late\n"
            "closed\n");
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_F(FtpClients, CurlLogsInChangesFolderAndQuotesCommands) {
  if (!Installed("/usr/bin/curl")) GTEST_SKIP() << "no /usr/bin/curl";
  std::string out;
  // A folder URL with no body asked for: curl logs in, walks to the folder and sends the quoted
  // commands, without any transfer.
  const int rc = RunWhilePumping(
      "timeout 30 /usr/bin/curl -sS -I --max-time 20 -u tester:s3cret "
      "-Q NOOP -Q SYST -Q -PWD ftp://127.0.0.1:" +
          fx.Port() + "/sub/",
      out);
  EXPECT_EQ(rc, 0) << out << ServerReplies();
  const std::string replies = ServerReplies();
  EXPECT_NE(replies.find("230 User tester logged in.\n"), std::string::npos) << replies;
  EXPECT_NE(replies.find("250 CWD command successful. \"/sub\" is current directory.\n"),
            std::string::npos)
      << replies;
  EXPECT_NE(replies.find("200 Ok. Parameter was ''.\n"), std::string::npos) << replies;
  EXPECT_NE(replies.find("215 UNIX Type: L8 Internet Component Suite\n"), std::string::npos);
  // The quoted PWD runs after the walk to the folder ("-" puts it behind the transfer part).
  EXPECT_NE(replies.find("257 \"/sub\" is current directory.\n"), std::string::npos) << replies;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_F(FtpClients, LftpSession) {
  if (!Installed("/usr/bin/lftp")) GTEST_SKIP() << "no /usr/bin/lftp";
  testsupport::TempDir lftpHome;
  std::string out;
  const std::string script =
      "set cmd:interactive false; set net:max-retries 1; set net:timeout 10; "
      "set ftp:ssl-allow false; "
      "open -u tester,s3cret -p " +
      fx.Port() +
      " 127.0.0.1; "
      "quote PWD; cd sub; quote PWD; cd ..; quote NOOP; quote SYST; quote FEAT; quote CDUP";
  const int rc = RunWhilePumping(
      "HOME=" + ShellQuote(lftpHome.path()) + " timeout 30 /usr/bin/lftp -c " + ShellQuote(script),
      out);
  EXPECT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_NE(out.find("257 \"/\" is current directory."), std::string::npos) << out;
  EXPECT_NE(out.find("257 \"/sub\" is current directory."), std::string::npos) << out;
  EXPECT_NE(out.find("200 Ok. Parameter was ''."), std::string::npos) << out;
  EXPECT_NE(out.find("215 UNIX Type: L8 Internet Component Suite"), std::string::npos) << out;
  EXPECT_NE(out.find("211 END"), std::string::npos) << out;
  const std::string replies = ServerReplies();
  // lftp ends its session with QUIT when the script is done.
  EXPECT_NE(replies.find("221 Goodbye.\n"), std::string::npos) << replies;
  EXPECT_NE(replies.find("230 User tester logged in.\n"), std::string::npos) << replies;
  EXPECT_NE(replies.find("250 CWD command successful. \"/sub\" is current directory.\n"),
            std::string::npos)
      << replies;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

// The replies of the server that start with prefix, one a line.
std::string RepliesStarting(const std::vector<std::string>& answers, const std::string& prefix) {
  std::string out;
  for (const std::string& a : answers)
    if (a.rfind(prefix, 0) == 0) out += a + "\n";
  return out;
}

class FtpClientTransfers : public FtpClients, public ::testing::WithParamInterface<const char*> {
 protected:
  bool Passive() const { return std::string(GetParam()) == "passive"; }
  testsupport::TempDir local;
  const std::string bytes = Pattern(300000, 3);
};

TEST_P(FtpClientTransfers, PythonFtplib) {
  if (!Installed("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  local.Write("up.bin", bytes);
  fx.Home().Write("resume.bin", bytes.substr(0, 1000));
  std::string out;
  const int rc = RunWhilePumping(
      "timeout 60 /usr/bin/python3 " + ShellQuote(std::string(FTP_TEST_DIR) + "/ftp_client.py") +
          " " + fx.Port() + " tester s3cret " + GetParam() + " " + ShellQuote(local.path()),
      out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_EQ(out,
            "220 FTP Server ready.\n"
            "230 User tester logged in.\n"
            "200 Type set to I.\n"
            "226 File received ok\n"
            "213 300000\n"
            "226 File sent ok\n"
            "226 File received ok\n"
            "226 File sent ok\n"
            "250 '/FTPxxxx': file created.\n"
            ".:cdir resume.bin:file sub:dir up.bin:file\n"
            ". resume.bin sub up.bin\n"
            "1\n"
            "221 Goodbye.\n")
      << ServerReplies();
  EXPECT_TRUE(ReadFile(fx.Home().File("up.bin")) == bytes);
  EXPECT_TRUE(ReadFile(fx.Home().File("resume.bin")) == bytes);
  EXPECT_TRUE(ReadFile(local.File("down.bin")) == bytes);
  EXPECT_TRUE(ReadFile(local.File("tail.bin")) == bytes.substr(1000));
  EXPECT_EQ(RepliesStarting(fx.Answers, Passive() ? "227 " : "200 Port").empty(), false);
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_P(FtpClientTransfers, CurlUploadsAndDownloads) {
  if (!Installed("/usr/bin/curl")) GTEST_SKIP() << "no /usr/bin/curl";
  local.Write("up.bin", bytes);
  // curl asks for EPSV (or EPRT) first and falls back to PASV (or PORT) when it is not known.
  const std::string mode = Passive() ? "" : "-P 127.0.0.1 ";
  const std::string url = "ftp://127.0.0.1:" + fx.Port() + "/sub/";
  std::string out;
  int rc = RunWhilePumping("timeout 30 /usr/bin/curl -sS --max-time 20 -u tester:s3cret " + mode +
                               "-T " + ShellQuote(local.File("up.bin")) + " " + url + "curl.bin",
                           out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(fx.Home().File("sub/curl.bin")) == bytes);
  rc = RunWhilePumping("timeout 30 /usr/bin/curl -sS --max-time 20 -u tester:s3cret " + mode +
                           "-o " + ShellQuote(local.File("back.bin")) + " " + url + "curl.bin",
                       out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(local.File("back.bin")) == bytes);
  const std::string replies = ServerReplies();
  if (Passive()) {
    EXPECT_NE(replies.find("500 'EPSV': command not understood.\n227 Entering Passive Mode ("),
              std::string::npos)
        << replies;
  } else {
    EXPECT_NE(replies.find("500 'EPRT': command not understood.\n200 Port command successful.\n"),
              std::string::npos)
        << replies;
  }
  EXPECT_NE(replies.find("226 File received ok\n"), std::string::npos) << replies;
  EXPECT_NE(replies.find("226 File sent ok\n"), std::string::npos) << replies;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_P(FtpClientTransfers, LftpPutListAndMirror) {
  if (!Installed("/usr/bin/lftp")) GTEST_SKIP() << "no /usr/bin/lftp";
  testsupport::TempDir lftpHome;
  local.Write("up.bin", bytes);
  local.Write("tree/a.txt", "alpha");
  local.Write("tree/deep/b.bin", Pattern(70000, 9));
  std::string out;
  const std::string script =
      "set cmd:interactive false; set net:max-retries 1; set net:timeout 10; "
      // lftp takes MLSD lines only when their first fact is "type" or "modify", and this server's
      // start with "size": its long listings come from LIST.
      "set ftp:ssl-allow false; set ftp:use-mlsd off; set ftp:passive-mode " +
      std::string(Passive() ? "on" : "off") + "; open -u tester,s3cret -p " + fx.Port() +
      " 127.0.0.1; lcd " + local.path() +
      "; put up.bin; ls; cls -l; mirror -R tree tree; cls -l tree/deep; get up.bin -o got.bin";
  const int rc = RunWhilePumping(
      "HOME=" + ShellQuote(lftpHome.path()) + " timeout 60 /usr/bin/lftp -c " + ShellQuote(script),
      out, 90000);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(fx.Home().File("up.bin")) == bytes);
  EXPECT_EQ(ReadFile(fx.Home().File("tree/a.txt")), "alpha");
  EXPECT_TRUE(ReadFile(fx.Home().File("tree/deep/b.bin")) == Pattern(70000, 9));
  EXPECT_TRUE(ReadFile(local.File("got.bin")) == bytes);
  // ls shows the Unix-style lines as they are, cls -l lftp's reading of them.
  EXPECT_NE(out.find("-rw-rw-rw-   1 ftp      ftp       300000 "), std::string::npos) << out;
  EXPECT_NE(out.find("70000"), std::string::npos) << out;
  EXPECT_NE(out.find("b.bin"), std::string::npos) << out;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_P(FtpClientTransfers, NcftpPutGetAndList) {
  if (!Installed("/usr/bin/ncftpput")) GTEST_SKIP() << "no ncftp";
  testsupport::TempDir ncftpHome;
  local.Write("nc.bin", bytes);
  const std::string env = "HOME=" + ShellQuote(ncftpHome.path()) + " ";
  const std::string common = std::string(Passive() ? "-F " : "-E ") + "-u tester -p s3cret -P " +
                             fx.Port() + " -t 20 127.0.0.1 ";
  std::string out;
  int rc = RunWhilePumping(
      env + "timeout 60 /usr/bin/ncftpput " + common + "/sub " + ShellQuote(local.File("nc.bin")),
      out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(fx.Home().File("sub/nc.bin")) == bytes);
  rc = RunWhilePumping(env + "cd " + ShellQuote(local.path()) + " && mkdir -p back && " +
                           "timeout 60 /usr/bin/ncftpget " + common + "back /sub/nc.bin",
                       out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(local.File("back/nc.bin")) == bytes);
  rc = RunWhilePumping(env + "timeout 60 /usr/bin/ncftpls " +
                           std::string(Passive() ? "-F " : "-E ") + "-u tester -p s3cret -P " +
                           fx.Port() + " -t 20 -l ftp://127.0.0.1/sub/",
                       out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_NE(out.find(" nc.bin"), std::string::npos) << out;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

TEST_P(FtpClientTransfers, TnftpPutAndGet) {
  if (!Installed("/usr/bin/tnftp")) GTEST_SKIP() << "no tnftp";
  testsupport::TempDir tnftpHome;
  local.Write("tn.bin", bytes);
  // tnftp takes its commands from standard input once logged in.
  const std::string commands = std::string(Passive() ? "passive on\n" : "passive off\n") +
                               "binary\nput tn.bin\nget tn.bin back.bin\nls\nquit\n";
  std::string out;
  const int rc = RunWhilePumping(
      "cd " + ShellQuote(local.path()) + " && printf %s " + ShellQuote(commands) +
          " | HOME=" + ShellQuote(tnftpHome.path()) +
          " timeout 60 /usr/bin/tnftp -n -v ftp://tester:s3cret@127.0.0.1:" + fx.Port() + "/",
      out);
  ASSERT_EQ(rc, 0) << out << ServerReplies();
  EXPECT_TRUE(ReadFile(fx.Home().File("tn.bin")) == bytes);
  EXPECT_TRUE(ReadFile(local.File("back.bin")) == bytes);
  EXPECT_NE(out.find(" tn.bin"), std::string::npos) << out;
  EXPECT_TRUE(ftptest::PumpUntilNoClients(fx.Server()));
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpClientTransfers, ::testing::Values("passive", "active"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
