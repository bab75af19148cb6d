// Scan requests against the real vexord in fork mode, over TCP and the UNIX
// socket: data and server files, each reply piece alone and all together,
// regions, the failure table, actions in a sandbox (links included), bad
// regions, the queue envelope, mail mode on a file that is no message or
// no regular file, a FIFO put in a file's place, names of NUL bytes, the
// reply a client reads while it still sends, and clients that declare much
// and send nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "daemon_runner.h"
#include "forged_line.h"
#include "hex_text.h"
#include "mail_corpus.h"
#include "monotonic_clock.h"
#include "process_info.h"
#include "protocol_client.h"
#include "scan_request.h"
#include "standard_test_file.h"

namespace {

using wire::clientString;
using wire::scanRequest;
using wire::word;

enum : uint32_t {
  kAllPieces = ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes | ScanOption::ReturnRejectReason |
               ScanOption::ReturnReportLines | ScanOption::ReturnStatistics,
};

const char kVirusName[] = "EICAR-Test-File";

// Command 1 on a server file: no data.
std::string fileRequest(uint32_t options, const std::string& path) { return scanRequest(options, path, ""); }
// Command 5: with a region length the size word is left out.
std::string regionRequest(uint32_t offset, uint32_t length, uint32_t options, const std::string& path) {
  return word(5) + word(offset) + word(length) + word(options) + clientString(path);
}

// A scan reply taken apart by the request's option word.
struct ScanReply {
  bool complete = false;
  uint32_t result = 0;
  std::vector<std::string> virusLines, codes, reportLines;
  bool hasReason = false;
  std::string reason;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

ScanReply parseReply(const std::string& bytes, uint32_t options) {
  ScanReply reply;
  ReplyReader reader(bytes);
  if (!reader.readWord(&reply.result)) return reply;
  if ((options & ScanOption::ReturnVirusLines) && !reader.readList(&reply.virusLines)) return reply;
  if ((options & ScanOption::ReturnVirusCodes) && !reader.readList(&reply.codes)) return reply;
  if (options & ScanOption::ReturnRejectReason) {
    ReplyReader peek = reader;
    uint32_t zero;
    if (peek.readWord(&zero) && zero == 0) {
      reader.readWord(&zero);
    } else {
      if (!reader.readString(&reply.reason)) return reply;
      reply.hasReason = true;
    }
  }
  if ((options & ScanOption::ReturnReportLines) && !reader.readList(&reply.reportLines)) return reply;
  if (options & ScanOption::ReturnStatistics) {
    uint32_t count;
    if (!reader.readWord(&count)) return reply;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t bit, counter;
      if (!reader.readWord(&bit) || !reader.readWord(&counter)) return reply;
      reply.pairs.emplace_back(bit, counter);
    }
  }
  reply.complete = reader.left() == 0;
  return reply;
}

class RequestE2eTest : public ::testing::Test {
 protected:
  void startDaemon(const std::string& extraLines = "") {
    DaemonConfig config;
    config.extraLines = "SocketTimeout=5\nScanFiles=All\n" + extraLines;
    ASSERT_TRUE(daemon_.start(config));
    sandbox_ = daemon_.dir().makeDir("sandbox");
  }
  void TearDown() override {
    if (daemon_.pid() > 0) {
      EXPECT_EQ(daemon_.stop(), 0);
      daemon_.expectNoSanitizerReport();
    }
  }

  std::string send(const Endpoint& endpoint, const std::string& request) {
    Exchange result = exchange(endpoint, request, 30000);
    EXPECT_TRUE(result.connected && result.reply.eof);
    return result.reply.bytes;
  }
  std::string send(const std::string& request) { return send(daemon_.endpoint(), request); }
  uint32_t resultOf(const std::string& request) {
    ScanReply reply = parseReply(send(request), 0);
    EXPECT_TRUE(reply.complete);
    return reply.result;
  }
  std::vector<Endpoint> endpoints() const { return {daemon_.tcpEndpoint(), daemon_.unixEndpoint()}; }
  std::string sandboxFile(const std::string& name, const std::string& data) {
    return daemon_.dir().writeFile("sandbox/" + name, data);
  }
  std::string sandboxPath(const std::string& name) const { return sandbox_ + "/" + name; }
  static bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }
  // The log holds the text (after the request's child has flushed it).
  bool logHas(const std::string& text) {
    return waitFor([&] { return daemon_.log().find(text) != std::string::npos; }, 5000);
  }

  DaemonRunner daemon_;
  std::string sandbox_;
};

TEST_F(RequestE2eTest, DataScansOverBothSockets) {
  startDaemon();
  const std::string virus = standardTestFile();
  struct Case {
    const char* what;
    std::string data;
    uint32_t result;
  } cases[] = {
      {"clean", "nothing here\n", ScanResultCode::NothingLeft},
      {"EICAR", virus, ScanResultCode::Infected},
      {"EICAR in ZIP", zipArchive({{"eicar.com", virus, true}}), ScanResultCode::Infected},
      {"EICAR in TAR.GZ", gzipData(tarArchive({{"eicar.com", virus}}), "eicar.tar"), ScanResultCode::Infected},
  };
  for (const Endpoint& endpoint : endpoints()) {
    for (const Case& c : cases) {
      ScanReply reply = parseReply(
          send(endpoint, scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes, "", c.data)),
          ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes);
      ASSERT_TRUE(reply.complete) << c.what;
      EXPECT_EQ(reply.result, c.result) << c.what;
      if (c.result == ScanResultCode::Infected) {
        EXPECT_EQ(reply.codes, std::vector<std::string>{std::string(kVirusName) + ",K"}) << c.what;
        ASSERT_EQ(reply.virusLines.size(), 1u) << c.what;
        EXPECT_EQ(reply.virusLines[0], std::string("infected with ") + kVirusName) << c.what;
      } else {
        EXPECT_TRUE(reply.virusLines.empty() && reply.codes.empty()) << c.what;
      }
    }
  }
}

// A name whose text is empty (NUL bytes only) is no name: data sent under
// it is scanned under a generated name, and without data it names no file.
TEST_F(RequestE2eTest, NameOfNulBytesIsNoName) {
  startDaemon();
  for (const std::string& name : {std::string(1, '\0'), std::string("\0\0tail", 6)}) {
    EXPECT_EQ(resultOf(scanRequest(0, name, standardTestFile())), ScanResultCode::Infected) << hexBytes(name);
    EXPECT_EQ(resultOf(fileRequest(0, name)), ScanResultCode::RequestErrors | ScanResultCode::NothingLeft)
        << hexBytes(name);
  }
}

// A name is the client's text: every line that carries it shows its line
// breaks recoded, so that no client can write a line of its own into the
// log or the report.
TEST_F(RequestE2eTest, NamesCannotForgeLogLines) {
  startDaemon();
  const std::string forged = "Sat Dec 19 10:00:00 2026 FORGED";
  const std::string name = sandboxPath("missing\n" + forged);
  ScanReply reply = parseReply(send(fileRequest(ScanOption::ReturnReportLines, name)), ScanOption::ReturnReportLines);
  ASSERT_TRUE(reply.complete);
  expectNoForgedLine(daemon_, reply.reportLines, forged);
}

TEST_F(RequestE2eTest, TestContainerGivesEveryResultKind) {
  startDaemon();
  // Entries whose scan answers the engine states, beside one it scans.
  auto stated = [](const char* name, uint32_t answer) { return TestEntry{0, answer, 10, 10, name, "0123456789"}; };
  std::string container = testContainer(9, 0, "test",
                                        {{0, 0, 68, 68, "virus.com", standardTestFile()},
                                         stated("odd.bin", 0x4),
                                         stated("unreadable.bin", 0x20),
                                         stated("clean.txt", 0)});
  ScanReply reply =
      parseReply(send(scanRequest(ScanOption::ReturnStatistics, "box.vxct", container)), ScanOption::ReturnStatistics);
  ASSERT_TRUE(reply.complete);
  // Infected, suspicious, a read error.
  const uint32_t expected = ScanResultCode::Infected | ScanResultCode::Suspicious | ScanResultCode::ReadErrors;
  EXPECT_EQ(reply.result & expected, expected) << std::hex << reply.result;
  EXPECT_EQ(reply.result & ScanResultCode::NothingLeft, 0u);
  // A pair for every bit, in the bits' order.
  uint32_t bits = 0, last = 0;
  for (const auto& pair : reply.pairs) {
    EXPECT_GT(pair.first, last);
    EXPECT_NE(pair.second, 0u) << std::hex << pair.first;
    last = pair.first;
    bits |= pair.first;
  }
  EXPECT_EQ(bits, reply.result);
}

TEST_F(RequestE2eTest, EachPieceAloneAndAllTogether) {
  startDaemon();
  const std::string virusLine = std::string("infected with ") + kVirusName;
  const std::string virusLines = word(1) + word(virusLine.size() + 1) + virusLine + std::string(1, '\0');
  const std::string code = std::string(kVirusName) + ",K";
  const std::string codes = word(1) + word(code.size() + 1) + code + std::string(1, '\0');
  const std::string stats = word(1) + word(ScanResultCode::Infected) + word(1);
  const std::string request = standardTestFile();
  EXPECT_EQ(hexBytes(send(scanRequest(0, "", request))), hexBytes(word(ScanResultCode::Infected)));
  EXPECT_EQ(hexBytes(send(scanRequest(ScanOption::ReturnVirusLines, "", request))),
            hexBytes(word(ScanResultCode::Infected) + virusLines));
  EXPECT_EQ(hexBytes(send(scanRequest(ScanOption::ReturnVirusCodes, "", request))),
            hexBytes(word(ScanResultCode::Infected) + codes));
  EXPECT_EQ(hexBytes(send(scanRequest(ScanOption::ReturnRejectReason, "", request))),
            hexBytes(word(ScanResultCode::Infected) + word(0)));
  EXPECT_EQ(hexBytes(send(scanRequest(ScanOption::ReturnStatistics, "", request))),
            hexBytes(word(ScanResultCode::Infected) + stats));
  EXPECT_EQ(hexBytes(send(scanRequest(ScanOption::ReturnStatistics, "", "clean"))),
            hexBytes(word(ScanResultCode::NothingLeft) + word(1) + word(ScanResultCode::NothingLeft) + word(1)));

  // The report lines: every log line of the request, the object's line
  // with its finding among them.
  std::string alone = send(scanRequest(ScanOption::ReturnReportLines, "named.com", request));
  ScanReply reply = parseReply(alone, ScanOption::ReturnReportLines);
  ASSERT_TRUE(reply.complete) << hexBytes(alone);
  bool found = false;
  for (const std::string& line : reply.reportLines) {
    if (line.find("named.com") != std::string::npos && line.find(virusLine) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(reply.reportLines);

  // All of them, in the protocol's order.
  std::string all = send(scanRequest(kAllPieces, "named.com", request));
  reply = parseReply(all, kAllPieces);
  ASSERT_TRUE(reply.complete) << hexBytes(all);
  std::string reportPiece = word(reply.reportLines.size());
  for (const std::string& line : reply.reportLines) reportPiece += word(line.size() + 1) + line + std::string(1, '\0');
  EXPECT_EQ(hexBytes(all),
            hexBytes(word(ScanResultCode::Infected) + virusLines + codes + word(0) + reportPiece + stats));
}

TEST_F(RequestE2eTest, ServerFilesByAbsoluteName) {
  startDaemon();
  std::string infected = sandboxFile("eicar.com", standardTestFile());
  std::string clean = sandboxFile("clean.txt", "clean\n");
  std::string zipped = sandboxFile("eicar.zip", zipArchive({{"eicar.com", standardTestFile()}}));
  for (const Endpoint& endpoint : endpoints()) {
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, infected)), 0).result, ScanResultCode::Infected);
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, clean)), 0).result, ScanResultCode::NothingLeft);
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, zipped)), 0).result, ScanResultCode::Infected);
    // A name that leads nowhere was never read: its answer says so.
    for (uint32_t options : {0u, uint32_t(ScanOption::MailMode)})
      EXPECT_EQ(parseReply(send(endpoint, fileRequest(options, sandboxPath("missing.eml"))), 0).result,
                ScanResultCode::ReadErrors | ScanResultCode::NothingLeft);
  }
  EXPECT_EQ(readWholeFile(infected), standardTestFile()) << "report only: the file stays as it was";
}

TEST_F(RequestE2eTest, RegionsAndTheEnvelopeThatOverridesThem) {
  startDaemon();
  // The test file is known at offset 0 only: found in a region that
  // starts where it starts, not in the whole file.
  const std::string lead(1000, '.');
  std::string path = sandboxFile("region.bin", lead + standardTestFile() + lead);
  EXPECT_EQ(resultOf(fileRequest(0, path)), ScanResultCode::NothingLeft);
  EXPECT_EQ(resultOf(regionRequest(1000, 68, 0, path)), ScanResultCode::Infected);
  EXPECT_EQ(resultOf(regionRequest(1000, 1068, 0, path)), ScanResultCode::Infected);
  EXPECT_EQ(resultOf(regionRequest(999, 100, 0, path)), ScanResultCode::NothingLeft);
  // Region length 0: the size word follows and the whole file is scanned.
  EXPECT_EQ(resultOf(regionRequest(1000, 0, 0, path) + word(0)), ScanResultCode::NothingLeft);
  // A queue envelope in the file replaces the region of the request.
  std::string queued = sandboxFile("queued", "P rcpt<user@example.com>\nT 1\n\n" + standardTestFile());
  EXPECT_EQ(resultOf(fileRequest(0, queued)), ScanResultCode::Infected);
  EXPECT_EQ(resultOf(regionRequest(0, 5, 0, queued)), ScanResultCode::Infected);
  // The same envelope in data sent by the client.
  EXPECT_EQ(resultOf(scanRequest(0, "", "P rcpt<user@example.com>\r\n\r\n" + standardTestFile())),
            ScanResultCode::Infected);
  EXPECT_EQ(resultOf(scanRequest(0, "", "no envelope\r\n\r\n" + standardTestFile())), ScanResultCode::NothingLeft);
}

TEST_F(RequestE2eTest, BadRegions) {
  startDaemon();
  std::string path = sandboxFile("small.bin", std::string(4096, '.'));
  struct Case {
    const char* what;
    uint32_t offset, length;
  } cases[] = {
      {"offset past the end", 8192, 16},
      {"length 0xFFFFFFFF", 0, 0xFFFFFFFF},
      {"offset plus length past 4 GiB", 0xFFFFFFF0u, 0x100},
      {"offset plus length past the end", 4000, 100},
      // 0xFFFFFFFE is also a close command, but here a value like any other.
      {"offset 0xFFFFFFFE", 0xFFFFFFFE, 1},
      {"length 0xFFFFFFFE", 0, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    std::string reply = send(regionRequest(c.offset, c.length, ScanOption::ReturnStatistics, path));
    EXPECT_EQ(hexBytes(reply),
              hexBytes(word(ScanResultCode::RequestErrors | ScanResultCode::NothingLeft) + word(2) +
                       word(ScanResultCode::RequestErrors) + word(1) + word(ScanResultCode::NothingLeft) + word(1)))
        << c.what;
  }
  EXPECT_TRUE(logHas("Invalid input data!"));
  EXPECT_EQ(daemon_.log().find("Error reading"), std::string::npos) << daemon_.log();
}

TEST_F(RequestE2eTest, FailureTableRowByRow) {
  startDaemon();
  struct Row {
    const char* what;
    std::string request;
    const char* line;
    uint32_t result;
  } rows[] = {
      {"name length unreadable", word(1) + word(0) + std::string("\x00\x00", 2), "Error reading file name size!",
       ScanResultCode::RequestErrors | ScanResultCode::NothingLeft},
      {"name too large", word(1) + word(0) + word(0xFFFFFFFF), "Can not allocate -1 bytes for file name!",
       ScanResultCode::NoMemory},
      {"name longer than a path", word(1) + word(0) + word(4097) + std::string(4097, 'n') + word(0),
       "Can not allocate 4097 bytes for file name!", ScanResultCode::NoMemory},
      {"name unreadable", word(1) + word(0) + word(20) + "short", "Error reading file name!",
       ScanResultCode::RequestErrors},
      {"size unreadable", word(1) + word(0) + clientString("x") + "\x01", "Error reading file size!",
       ScanResultCode::RequestErrors | ScanResultCode::NothingLeft},
      {"no name and no data", word(1) + word(0) + word(0) + word(0), "Invalid input data!",
       ScanResultCode::RequestErrors | ScanResultCode::NothingLeft},
      {"size of 0x80000000", word(1) + word(0) + word(0) + word(0x80000000), "Invalid input data!",
       ScanResultCode::RequestErrors | ScanResultCode::NothingLeft},
      {"data cut short", word(1) + word(0) + word(0) + word(1000) + std::string(10, 'd'), "Error reading file data!",
       ScanResultCode::NoMemory},
  };
  for (const Row& row : rows) {
    for (const Endpoint& endpoint : endpoints()) {
      // The client ends its side after the request, so a short request
      // ends at once.
      int fd = endpoint.port != 0 ? connectTcp(endpoint.port) : connectUnix(endpoint.unixPath);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(sendBytes(fd, row.request));
      shutdown(fd, SHUT_WR);
      ReadOutcome reply = readUntilEof(fd, 20000);
      close(fd);
      EXPECT_TRUE(reply.eof) << row.what;
      EXPECT_EQ(hexBytes(reply.bytes), hexBytes(word(row.result))) << row.what;
    }
    EXPECT_TRUE(logHas(row.line)) << row.what;
  }
}

TEST_F(RequestE2eTest, ReplyArrivesIntactWhileTheClientStillSends) {
  startDaemon();
  // A refused name, then a megabyte the daemon never asked for: over TCP a
  // close with unread input would reset the connection under the reply.
  std::string request =
      word(1) + word(0) + word(100000) + std::string(100000, 'n') + word(1 << 20) + std::string(1 << 20, 'd');
  for (const Endpoint& endpoint : endpoints()) {
    EXPECT_EQ(hexBytes(send(endpoint, request)), hexBytes(word(ScanResultCode::NoMemory)));
  }
}

TEST_F(RequestE2eTest, DeclaredSizesCostNothingUntilSent) {
  startDaemon("MaxChildren=16\n");
  std::vector<int> clients;
  for (int i = 0; i < 16; ++i) {
    int fd = connectTcp(daemon_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendBytes(fd, word(1) + word(0) + word(0) + word(1u << 30) + "a few bytes"));
    clients.push_back(fd);
  }
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon_.pid()).size() == 16; }, 10000));
  const long masterKb = atol(statusField(daemon_.pid(), "VmRSS").c_str());
  for (pid_t child : childrenOf(daemon_.pid())) {
    long rssKb = atol(statusField(child, "VmRSS").c_str());
    EXPECT_LT(rssKb, masterKb + 16 * 1024) << "child " << child << ": a declared gigabyte is not held";
  }
  // Each child still waits for the data: nothing was refused for its size.
  for (int fd : clients) {
    struct pollfd entry = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "a reply before the data came";
  }
  for (int fd : clients) {
    shutdown(fd, SHUT_WR);
    ReadOutcome reply = readUntilEof(fd, 20000);
    EXPECT_EQ(hexBytes(reply.bytes), hexBytes(word(ScanResultCode::NoMemory)));
    close(fd);
  }
}

// Fork mode, and a pre-forked pool of one child that serves every request.
class RequestTimeoutTest : public RequestE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RequestTimeoutTest, FileTimeoutGivesTheTimeoutBitAndTheNextRequestIsServed) {
  const bool prefork = GetParam();
  startDaemon(std::string("FileTimeout=1\n") + (prefork ? "PreFork=Yes\nMaxChildren=1\n" : ""));
  std::vector<pid_t> pool;
  if (prefork) {
    ASSERT_TRUE(waitFor([&] { return childrenOf(daemon_.pid()).size() == 1; }, 20000));
    pool = childrenOf(daemon_.pid());
  }
  // The engine's "endless" trigger: a container whose entries never end.
  std::string container = testContainer(1, 0x7E570001, "trigger", {{0, 0, 3, 3, "a", "abc"}, {0, 0, 3, 3, "b", "abc"}});
  std::string path = sandboxFile("endless.bin", container);
  for (const std::string& request : {scanRequest(ScanOption::ReturnStatistics, "endless.bin", container),
                                     fileRequest(ScanOption::ReturnStatistics, path)}) {
    ScanReply reply = parseReply(send(request), ScanOption::ReturnStatistics);
    ASSERT_TRUE(reply.complete);
    EXPECT_TRUE(reply.result & ScanResultCode::Timeouts) << std::hex << reply.result;
    bool paired = false;
    for (const auto& pair : reply.pairs) paired |= pair.first == ScanResultCode::Timeouts && pair.second == 1;
    EXPECT_TRUE(paired);
    // The next requests are served as ever.
    EXPECT_EQ(resultOf(scanRequest(0, "", standardTestFile())), ScanResultCode::Infected);
    EXPECT_EQ(resultOf(scanRequest(0, "", "clean")), ScanResultCode::NothingLeft);
  }
  if (prefork) {
    EXPECT_EQ(childrenOf(daemon_.pid()), pool) << "one child served them all";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RequestTimeoutTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PreFork" : "Fork"; });

TEST_F(RequestE2eTest, PreForkedChildCarriesNothingOverBetweenRequests) {
  startDaemon("PreFork=Yes\nMaxChildren=1\n");
  const std::string lead(1000, '.');
  std::string region = sandboxFile("region.bin", lead + standardTestFile() + lead);
  std::string queued = sandboxFile("queued", "P rcpt<user@example.com>\n\n" + standardTestFile());
  std::string cured = sandboxFile("cure.com", standardTestFile());
  struct Step {
    const char* what;
    std::string request;
    uint32_t result;
  } steps[] = {
      {"region", regionRequest(1000, 68, 0, region), ScanResultCode::Infected},
      {"whole file after a region", fileRequest(0, region), ScanResultCode::NothingLeft},
      {"queue envelope", fileRequest(0, queued), ScanResultCode::Infected},
      {"whole file after an envelope", fileRequest(0, region), ScanResultCode::NothingLeft},
      {"cured data", scanRequest(ScanOption::CureInfected, "", standardTestFile()),
       ScanResultCode::Infected | ScanResultCode::CuredOrDeleted},
      {"cured file after data", fileRequest(ScanOption::CureInfected, cured),
       ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::NothingLeft},
      {"refused name", word(1) + word(0) + word(5000) + std::string(5000, 'n') + word(0), ScanResultCode::NoMemory},
      {"envelope",
       word(1) + word(ScanOption::EnvelopeFollows) + clientString("a@b") + word(1) + clientString("c@d") +
           clientString("") + word(5) + "clean",
       ScanResultCode::NothingLeft},
      {"data after all that", scanRequest(0, "", standardTestFile()), ScanResultCode::Infected},
  };
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon_.pid()).size() == 1; }, 20000));
  const std::vector<pid_t> pool = childrenOf(daemon_.pid());
  for (const Step& step : steps) EXPECT_EQ(resultOf(step.request), step.result) << step.what;
  EXPECT_EQ(childrenOf(daemon_.pid()), pool) << "one child served them all";
}

TEST_F(RequestE2eTest, MailModeOnAFileThatIsNoMessage) {
  startDaemon();
  std::string path = sandboxFile("program.com", standardTestFile());
  EXPECT_EQ(resultOf(fileRequest(ScanOption::MailMode, path)), ScanResultCode::Infected);
  EXPECT_EQ(resultOf(scanRequest(ScanOption::MailMode, "", standardTestFile())), ScanResultCode::Infected);
}

// The mail path reads a named file whole: it is given only what the file
// scan would read, so that a FIFO without a writer never holds the child in
// its open and a link is read only while FollowLinks is on. Both get the
// file scan's answer at once.
TEST_F(RequestE2eTest, MailModeReadsOnlyWhatTheFileScanReads) {
  startDaemon();
  std::string fifo = sandboxPath("queue.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string message = sandboxFile("message.eml", corpusMessage("multipart.eml"));
  ASSERT_EQ(resultOf(fileRequest(ScanOption::MailMode, message)), ScanResultCode::Infected);
  std::string link = sandboxPath("link.eml");
  ASSERT_EQ(symlink(message.c_str(), link.c_str()), 0);
  for (const std::string& name : {fifo, link}) {
    Exchange plain = exchange(daemon_.endpoint(), fileRequest(0, name), 5000);
    Exchange mail = exchange(daemon_.endpoint(), fileRequest(ScanOption::MailMode, name), 5000);
    ASSERT_TRUE(plain.reply.eof && mail.reply.eof) << name;
    EXPECT_EQ(hexBytes(mail.reply.bytes), hexBytes(plain.reply.bytes)) << name;
    EXPECT_EQ(parseReply(mail.reply.bytes, 0).result & ScanResultCode::Infected, 0u) << name;
  }
}

// The file scan (for a queue envelope) and the mail path read a server
// file after the pre-scan check: a FIFO renamed into the file's place in
// between must not hold the child in its open.
TEST_F(RequestE2eTest, AFifoSwappedInAfterTheCheckHoldsNoChild) {
  startDaemon();
  const std::string regular = sandboxFile("regular", "P x<user@example.com>\n\nclean\n");
  const std::string fifo = sandboxPath("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string name = sandboxPath("name");
  const std::string staged = sandboxPath("staged");
  std::atomic<bool> stop(false);
  std::thread swapper([&] {
    while (!stop) {
      for (const std::string& from : {regular, fifo}) {
        if (link(from.c_str(), staged.c_str()) == 0) rename(staged.c_str(), name.c_str());
      }
    }
  });
  for (uint32_t options : {0u, uint32_t(ScanOption::MailMode)}) {
    int answered = 0;
    bool held = false;
    for (const int64_t end = monotonicMs() + 4000; answered < 300 && monotonicMs() < end; ++answered) {
      if (!exchange(daemon_.endpoint(), fileRequest(options, name), 3000).reply.eof) {
        held = true;
        break;
      }
    }
    EXPECT_FALSE(held) << "options " << options << ": no reply after " << answered << " requests";
  }
  stop = true;
  swapper.join();
}

class RequestActionsTest : public RequestE2eTest {
 protected:
  void startWithQuarantine(const std::string& more = "") {
    quarantine_ = daemon_.dir().makeDir("quarantine");
    startDaemon("MoveFilesTo=" + quarantine_ + "\nRenameFilesTo=#??\n" + more);
  }
  std::string quarantine_;
};

TEST_F(RequestActionsTest, CureDeleteRenameMoveOfServerFiles) {
  startWithQuarantine();
  std::string cured = sandboxFile("cure.com", standardTestFile() + "tail");
  EXPECT_EQ(resultOf(fileRequest(ScanOption::CureInfected, cured)),
            ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::NothingLeft);
  EXPECT_EQ(readWholeFile(cured), std::string(68, '\0') + "tail");

  std::string deleted = sandboxFile("delete.com", standardTestFile());
  EXPECT_EQ(resultOf(fileRequest(ScanOption::DeleteInfected, deleted)),
            ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted |
                ScanResultCode::NothingLeft);
  EXPECT_FALSE(exists(deleted));

  std::string renamed = sandboxFile("rename.com", standardTestFile());
  // A renamed object still counts as left infected.
  EXPECT_EQ(resultOf(fileRequest(ScanOption::RenameInfected, renamed)), ScanResultCode::Infected);
  EXPECT_FALSE(exists(renamed));
  EXPECT_EQ(readWholeFile(sandboxPath("rename.#om")), standardTestFile());

  std::string moved = sandboxFile("move.com", standardTestFile());
  EXPECT_EQ(resultOf(fileRequest(ScanOption::MoveInfected, moved)),
            ScanResultCode::Infected | ScanResultCode::NothingLeft);
  EXPECT_FALSE(exists(moved));
  EXPECT_EQ(readWholeFile(quarantine_ + "/move.com"), standardTestFile());

  // A cure of client data changes only the daemon's copy.
  EXPECT_EQ(resultOf(scanRequest(ScanOption::CureInfected, "", standardTestFile())),
            ScanResultCode::Infected | ScanResultCode::CuredOrDeleted);
  // Data named like a server file: every action reaches the copy only (a
  // move puts the copy into the quarantine), never the file of that name.
  std::string victim = sandboxFile("victim.com", standardTestFile());
  for (uint32_t action :
       {ScanOption::CureInfected, ScanOption::DeleteInfected, ScanOption::RenameInfected, ScanOption::MoveInfected}) {
    uint32_t result = resultOf(scanRequest(action, victim, standardTestFile()));
    EXPECT_EQ(result & (ScanResultCode::Infected | ScanResultCode::NothingLeft), ScanResultCode::Infected) << action;
    EXPECT_EQ(readWholeFile(victim), standardTestFile()) << action;
    EXPECT_FALSE(exists(sandboxPath("victim.#om"))) << action;
  }
}

class RequestLinksTest : public RequestActionsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RequestLinksTest, LinksAreNeverActedOn) {
  const std::string follow = GetParam();
  startWithQuarantine("FollowLinks=" + follow + "\n");
  std::string target = sandboxFile("target.com", standardTestFile());
  std::string link = sandboxPath("link.com");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (uint32_t action :
       {ScanOption::DeleteInfected, ScanOption::CureInfected, ScanOption::MoveInfected, ScanOption::RenameInfected}) {
    uint32_t result = resultOf(fileRequest(action, link));
    if (follow == "No") {
      // A link given by name is skipped as an object.
      EXPECT_EQ(result & (ScanResultCode::Skipped | ScanResultCode::Infected), ScanResultCode::Skipped) << action;
    } else {
      EXPECT_EQ(result & (ScanResultCode::Infected | ScanResultCode::CuredOrDeleted), ScanResultCode::Infected)
          << action;
    }
    EXPECT_EQ(readWholeFile(target), standardTestFile()) << action;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0) << action;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << action;
    EXPECT_FALSE(exists(quarantine_ + "/link.com")) << action;
    EXPECT_FALSE(exists(sandboxPath("link.#om"))) << action;
  }
}

INSTANTIATE_TEST_SUITE_P(FollowLinks, RequestLinksTest, ::testing::Values("No", "Yes"));

}  // namespace
