// Scan requests against the real vexord in fork mode, over TCP and the UNIX
// socket: data and server files, each reply piece alone and all together,
// regions, the failure table, actions in a sandbox (links included), bad
// regions, the queue envelope, mail mode on a file that is no message, the
// reply a client reads while it still sends, and clients that declare much
// and send nothing.
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "daemon_runner.h"
#include "process_info.h"
#include "protocol_client.h"

namespace {

using wire::clientString;
using wire::word;

enum : uint32_t {
  kVirusLines = 0x1,
  kReportLines = 0x2,
  kStatistics = 0x4,
  kCure = 0x40,
  kMoveInfected = 0x80,
  kRenameInfected = 0x100,
  kDeleteInfected = 0x200,
  kMailMode = 0x80000,
  kVirusCodes = 0x400000,
  kRejectReason = 0x800000,
  kAllPieces = kVirusLines | kVirusCodes | kRejectReason | kReportLines | kStatistics,

  kNoMemory = 0x4,
  kRequestError = 0x10,
  kInfected = 0x20,
  kSuspicious = 0x40,
  kCuredOrDeleted = 0x100,
  kSkipped = 0x1000,
  kDeleted = 0x80000,
  kNothingLeft = 0x100000,
};

const char kVirusName[] = "EICAR-Test-File";

std::string eicar() {
  return fromHex(
      "58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e44"
      "4152442d414e544956495255532d544553542d46494c452124482b482a");
}

std::string dataRequest(uint32_t options, const std::string& name, const std::string& data) {
  return word(1) + word(options) + clientString(name) + word(data.size()) + data;
}
std::string fileRequest(uint32_t options, const std::string& path) {
  return word(1) + word(options) + clientString(path) + word(0);
}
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
  if ((options & kVirusLines) && !reader.readList(&reply.virusLines)) return reply;
  if ((options & kVirusCodes) && !reader.readList(&reply.codes)) return reply;
  if (options & kRejectReason) {
    ReplyReader peek = reader;
    uint32_t zero;
    if (peek.readWord(&zero) && zero == 0) {
      reader.readWord(&zero);
    } else {
      if (!reader.readString(&reply.reason)) return reply;
      reply.hasReason = true;
    }
  }
  if ((options & kReportLines) && !reader.readList(&reply.reportLines)) return reply;
  if (options & kStatistics) {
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
  const std::string virus = eicar();
  struct Case {
    const char* what;
    std::string data;
    uint32_t result;
  } cases[] = {
      {"clean", "nothing here\n", kNothingLeft},
      {"EICAR", virus, kInfected},
      {"EICAR in ZIP", zipArchive({{"eicar.com", virus, true}}), kInfected},
      {"EICAR in TAR.GZ", gzipData(tarArchive({{"eicar.com", virus}}), "eicar.tar"), kInfected},
  };
  for (const Endpoint& endpoint : endpoints()) {
    for (const Case& c : cases) {
      ScanReply reply = parseReply(send(endpoint, dataRequest(kVirusLines | kVirusCodes, "", c.data)),
                                   kVirusLines | kVirusCodes);
      ASSERT_TRUE(reply.complete) << c.what;
      EXPECT_EQ(reply.result, c.result) << c.what;
      if (c.result == kInfected) {
        EXPECT_EQ(reply.codes, std::vector<std::string>{std::string(kVirusName) + ",K"}) << c.what;
        ASSERT_EQ(reply.virusLines.size(), 1u) << c.what;
        EXPECT_EQ(reply.virusLines[0], std::string("infected with ") + kVirusName) << c.what;
      } else {
        EXPECT_TRUE(reply.virusLines.empty() && reply.codes.empty()) << c.what;
      }
    }
  }
}

TEST_F(RequestE2eTest, TestContainerGivesEveryResultKind) {
  startDaemon();
  // Entries whose scan answers the engine states, beside one it scans.
  auto stated = [](const char* name, uint32_t answer) { return TestEntry{0, answer, 10, 10, name, "0123456789"}; };
  std::string container = testContainer(9, 0, "test",
                                        {{0, 0, 68, 68, "virus.com", eicar()}, stated("odd.bin", 0x4),
                                         stated("unreadable.bin", 0x20), stated("clean.txt", 0)});
  ScanReply reply = parseReply(send(dataRequest(kStatistics, "box.vxct", container)), kStatistics);
  ASSERT_TRUE(reply.complete);
  // Infected, suspicious, a read error.
  const uint32_t expected = kInfected | kSuspicious | 0x1;
  EXPECT_EQ(reply.result & expected, expected) << std::hex << reply.result;
  EXPECT_EQ(reply.result & kNothingLeft, 0u);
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
  const std::string stats = word(1) + word(kInfected) + word(1);
  const std::string request = eicar();
  EXPECT_EQ(hexBytes(send(dataRequest(0, "", request))), hexBytes(word(kInfected)));
  EXPECT_EQ(hexBytes(send(dataRequest(kVirusLines, "", request))), hexBytes(word(kInfected) + virusLines));
  EXPECT_EQ(hexBytes(send(dataRequest(kVirusCodes, "", request))), hexBytes(word(kInfected) + codes));
  EXPECT_EQ(hexBytes(send(dataRequest(kRejectReason, "", request))), hexBytes(word(kInfected) + word(0)));
  EXPECT_EQ(hexBytes(send(dataRequest(kStatistics, "", request))), hexBytes(word(kInfected) + stats));
  EXPECT_EQ(hexBytes(send(dataRequest(kStatistics, "", "clean"))),
            hexBytes(word(kNothingLeft) + word(1) + word(kNothingLeft) + word(1)));

  // The report lines: every log line of the request, the object's line
  // with its finding among them.
  std::string alone = send(dataRequest(kReportLines, "named.com", request));
  ScanReply reply = parseReply(alone, kReportLines);
  ASSERT_TRUE(reply.complete) << hexBytes(alone);
  bool found = false;
  for (const std::string& line : reply.reportLines) {
    if (line.find("named.com") != std::string::npos && line.find(virusLine) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(reply.reportLines);

  // All of them, in the protocol's order.
  std::string all = send(dataRequest(kAllPieces, "named.com", request));
  reply = parseReply(all, kAllPieces);
  ASSERT_TRUE(reply.complete) << hexBytes(all);
  std::string reportPiece = word(reply.reportLines.size());
  for (const std::string& line : reply.reportLines) reportPiece += word(line.size() + 1) + line + std::string(1, '\0');
  EXPECT_EQ(hexBytes(all), hexBytes(word(kInfected) + virusLines + codes + word(0) + reportPiece + stats));
}

TEST_F(RequestE2eTest, ServerFilesByAbsoluteName) {
  startDaemon();
  std::string infected = sandboxFile("eicar.com", eicar());
  std::string clean = sandboxFile("clean.txt", "clean\n");
  std::string zipped = sandboxFile("eicar.zip", zipArchive({{"eicar.com", eicar()}}));
  for (const Endpoint& endpoint : endpoints()) {
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, infected)), 0).result, kInfected);
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, clean)), 0).result, kNothingLeft);
    EXPECT_EQ(parseReply(send(endpoint, fileRequest(0, zipped)), 0).result, kInfected);
  }
  EXPECT_EQ(readWholeFile(infected), eicar()) << "report only: the file stays as it was";
}

TEST_F(RequestE2eTest, RegionsAndTheEnvelopeThatOverridesThem) {
  startDaemon();
  // The test file is known at offset 0 only: found in a region that
  // starts where it starts, not in the whole file.
  const std::string lead(1000, '.');
  std::string path = sandboxFile("region.bin", lead + eicar() + lead);
  EXPECT_EQ(resultOf(fileRequest(0, path)), kNothingLeft);
  EXPECT_EQ(resultOf(regionRequest(1000, 68, 0, path)), kInfected);
  EXPECT_EQ(resultOf(regionRequest(1000, 1068, 0, path)), kInfected);
  EXPECT_EQ(resultOf(regionRequest(999, 100, 0, path)), kNothingLeft);
  // Region length 0: the size word follows and the whole file is scanned.
  EXPECT_EQ(resultOf(regionRequest(1000, 0, 0, path) + word(0)), kNothingLeft);
  // A queue envelope in the file replaces the region of the request.
  std::string queued = sandboxFile("queued", "P rcpt<user@example.com>\nT 1\n\n" + eicar());
  EXPECT_EQ(resultOf(fileRequest(0, queued)), kInfected);
  EXPECT_EQ(resultOf(regionRequest(0, 5, 0, queued)), kInfected);
  // The same envelope in data sent by the client.
  EXPECT_EQ(resultOf(dataRequest(0, "", "P rcpt<user@example.com>\r\n\r\n" + eicar())), kInfected);
  EXPECT_EQ(resultOf(dataRequest(0, "", "no envelope\r\n\r\n" + eicar())), kNothingLeft);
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
  };
  for (const Case& c : cases) {
    std::string reply = send(regionRequest(c.offset, c.length, kStatistics, path));
    EXPECT_EQ(hexBytes(reply), hexBytes(word(kRequestError | kNothingLeft) + word(2) + word(kRequestError) +
                                        word(1) + word(kNothingLeft) + word(1)))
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
       kRequestError | kNothingLeft},
      {"name too large", word(1) + word(0) + word(0xFFFFFFFF), "Can not allocate -1 bytes for file name!", kNoMemory},
      {"name longer than a path", word(1) + word(0) + word(4097) + std::string(4097, 'n') + word(0),
       "Can not allocate 4097 bytes for file name!", kNoMemory},
      {"name unreadable", word(1) + word(0) + word(20) + "short", "Error reading file name!", kRequestError},
      {"size unreadable", word(1) + word(0) + clientString("x") + "\x01", "Error reading file size!",
       kRequestError | kNothingLeft},
      {"no name and no data", word(1) + word(0) + word(0) + word(0), "Invalid input data!",
       kRequestError | kNothingLeft},
      {"size of 0x80000000", word(1) + word(0) + word(0) + word(0x80000000), "Invalid input data!",
       kRequestError | kNothingLeft},
      {"data cut short", word(1) + word(0) + word(0) + word(1000) + std::string(10, 'd'), "Error reading file data!",
       kNoMemory},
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
    EXPECT_EQ(hexBytes(send(endpoint, request)), hexBytes(word(kNoMemory)));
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
    EXPECT_EQ(hexBytes(reply.bytes), hexBytes(word(kNoMemory)));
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
  for (const std::string& request : {dataRequest(kStatistics, "endless.bin", container), fileRequest(kStatistics, path)}) {
    ScanReply reply = parseReply(send(request), kStatistics);
    ASSERT_TRUE(reply.complete);
    EXPECT_TRUE(reply.result & 0x200) << std::hex << reply.result;
    bool paired = false;
    for (const auto& pair : reply.pairs) paired |= pair.first == 0x200 && pair.second == 1;
    EXPECT_TRUE(paired);
    // The next requests are served as ever.
    EXPECT_EQ(resultOf(dataRequest(0, "", eicar())), kInfected);
    EXPECT_EQ(resultOf(dataRequest(0, "", "clean")), kNothingLeft);
  }
  if (prefork) EXPECT_EQ(childrenOf(daemon_.pid()), pool) << "one child served them all";
}

INSTANTIATE_TEST_SUITE_P(Modes, RequestTimeoutTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PreFork" : "Fork"; });

TEST_F(RequestE2eTest, PreForkedChildCarriesNothingOverBetweenRequests) {
  startDaemon("PreFork=Yes\nMaxChildren=1\n");
  const std::string lead(1000, '.');
  std::string region = sandboxFile("region.bin", lead + eicar() + lead);
  std::string queued = sandboxFile("queued", "P rcpt<user@example.com>\n\n" + eicar());
  std::string cured = sandboxFile("cure.com", eicar());
  const uint32_t kEnvelopeFollows = 0x1000000;
  struct Step {
    const char* what;
    std::string request;
    uint32_t result;
  } steps[] = {
      {"region", regionRequest(1000, 68, 0, region), kInfected},
      {"whole file after a region", fileRequest(0, region), kNothingLeft},
      {"queue envelope", fileRequest(0, queued), kInfected},
      {"whole file after an envelope", fileRequest(0, region), kNothingLeft},
      {"cured data", dataRequest(kCure, "", eicar()), kInfected | kCuredOrDeleted},
      {"cured file after data", fileRequest(kCure, cured), kInfected | kCuredOrDeleted | kNothingLeft},
      {"refused name", word(1) + word(0) + word(5000) + std::string(5000, 'n') + word(0), kNoMemory},
      {"envelope", word(1) + word(kEnvelopeFollows) + clientString("a@b") + word(1) + clientString("c@d") +
                       clientString("") + word(5) + "clean", kNothingLeft},
      {"data after all that", dataRequest(0, "", eicar()), kInfected},
  };
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon_.pid()).size() == 1; }, 20000));
  const std::vector<pid_t> pool = childrenOf(daemon_.pid());
  for (const Step& step : steps) EXPECT_EQ(resultOf(step.request), step.result) << step.what;
  EXPECT_EQ(childrenOf(daemon_.pid()), pool) << "one child served them all";
}

TEST_F(RequestE2eTest, MailModeOnAFileThatIsNoMessage) {
  startDaemon();
  std::string path = sandboxFile("program.com", eicar());
  EXPECT_EQ(resultOf(fileRequest(kMailMode, path)), kInfected);
  EXPECT_EQ(resultOf(dataRequest(kMailMode, "", eicar())), kInfected);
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
  std::string cured = sandboxFile("cure.com", eicar() + "tail");
  EXPECT_EQ(resultOf(fileRequest(kCure, cured)), kInfected | kCuredOrDeleted | kNothingLeft);
  EXPECT_EQ(readWholeFile(cured), std::string(68, '\0') + "tail");

  std::string deleted = sandboxFile("delete.com", eicar());
  EXPECT_EQ(resultOf(fileRequest(kDeleteInfected, deleted)), kInfected | kCuredOrDeleted | kDeleted | kNothingLeft);
  EXPECT_FALSE(exists(deleted));

  std::string renamed = sandboxFile("rename.com", eicar());
  // A renamed object still counts as left infected.
  EXPECT_EQ(resultOf(fileRequest(kRenameInfected, renamed)), kInfected);
  EXPECT_FALSE(exists(renamed));
  EXPECT_EQ(readWholeFile(sandboxPath("rename.#om")), eicar());

  std::string moved = sandboxFile("move.com", eicar());
  EXPECT_EQ(resultOf(fileRequest(kMoveInfected, moved)), kInfected | kNothingLeft);
  EXPECT_FALSE(exists(moved));
  EXPECT_EQ(readWholeFile(quarantine_ + "/move.com"), eicar());

  // A cure of client data changes only the daemon's copy.
  EXPECT_EQ(resultOf(dataRequest(kCure, "", eicar())), kInfected | kCuredOrDeleted);
  // Data named like a server file: every action reaches the copy only (a
  // move puts the copy into the quarantine), never the file of that name.
  std::string victim = sandboxFile("victim.com", eicar());
  for (uint32_t action : {kCure, kDeleteInfected, kRenameInfected, kMoveInfected}) {
    uint32_t result = resultOf(dataRequest(action, victim, eicar()));
    EXPECT_EQ(result & (kInfected | kNothingLeft), kInfected) << action;
    EXPECT_EQ(readWholeFile(victim), eicar()) << action;
    EXPECT_FALSE(exists(sandboxPath("victim.#om"))) << action;
  }
}

class RequestLinksTest : public RequestActionsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RequestLinksTest, LinksAreNeverActedOn) {
  const std::string follow = GetParam();
  startWithQuarantine("FollowLinks=" + follow + "\n");
  std::string target = sandboxFile("target.com", eicar());
  std::string link = sandboxPath("link.com");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (uint32_t action : {kDeleteInfected, kCure, kMoveInfected, kRenameInfected}) {
    uint32_t result = resultOf(fileRequest(action, link));
    if (follow == "No") {
      // A link given by name is skipped as an object.
      EXPECT_EQ(result & (kSkipped | kInfected), kSkipped) << action;
    } else {
      EXPECT_EQ(result & (kInfected | kCuredOrDeleted), kInfected) << action;
    }
    EXPECT_EQ(readWholeFile(target), eicar()) << action;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0) << action;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << action;
    EXPECT_FALSE(exists(quarantine_ + "/link.com")) << action;
    EXPECT_FALSE(exists(sandboxPath("link.#om"))) << action;
  }
}

INSTANTIATE_TEST_SUITE_P(FollowLinks, RequestLinksTest, ::testing::Values("No", "Yes"));

}  // namespace
