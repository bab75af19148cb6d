// The scan request served in-process over a socket pair with the built
// engine and a base of test signatures: data and server files, the reply
// pieces, the failure table, bounded client lengths, regions, the queue
// envelope, the result word of a cured copy, the drain after an early reply
// and the file alarm.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config_keys.h"
#include "daemon_state.h"
#include "envelope.h"
#include "hex_text.h"
#include "memory.h"
#include "memory_limit.h"
#include "protocol_client.h"
#include "scan_request.h"
#include "scan_task_fixture.h"
#include "settings.h"

namespace {

using wire::clientString;
using wire::word;

// The word a clean scan is answered with. It also joins other bits, as when a server file is cured
// or a request is malformed, so tests compare the whole word and not just this bit.
const uint32_t kNothingLeft = ScanResultCode::NothingLeft;
const uint32_t kRequestError = ScanResultCode::RequestErrors;

// A scan request after its command word, which the dispatcher has read.
std::string dataRequest(uint32_t options, const std::string& name, const std::string& data) {
  // The builder's output starts with the command word. The four bytes are cut off because
  // handleScanCommand starts reading at the option word.
  return wire::scanRequest(options, name, data).substr(sizeof(uint32_t));
}
// A zero data size together with a name makes the daemon open that path itself, so the path must
// exist on the daemon's side.
std::string fileRequest(uint32_t options, const std::string& path) { return dataRequest(options, path, ""); }

// What one request left behind: the handler's return value, the bytes the client read until end of
// stream, and the log lines. An rc of 0 goes with a reply, even one that reports an error; -1
// means the header could not be read and nothing was answered.
struct Served {
  int rc = 0;
  std::string reply;
  std::vector<std::string> lines;
};

// Runs handleScanCommand inside the test process, so settings, region, envelope and alarm state
// are globals shared between tests. SetUp saves or resets them and TearDown puts them back; a test
// that changes another global has to restore it itself.
class ScanRequestTest : public ScanTaskTest {
 protected:
  void SetUp() override {
    ScanTaskTest::SetUp();
    // Writing to a socket whose peer has closed raises SIGPIPE, which would end the whole test
    // program; ignored, the write returns an error that can be checked.
    savedPipe_ = signal(SIGPIPE, SIG_IGN);
    savedTimeout_ = fileTimeout;
    savedMaxMemory_ = useMaxMemory;
    savedSettings_ = mainSettings;
    // Requests write their options into mainSettings, so each test works on its own object and the
    // saved pointer comes back in TearDown.
    mainSettings = new VexorMainSettings;
    ASSERT_NE(mainSettings, nullptr);
    mainSettings->checkArchives = mainSettings->checkMailFiles = mainSettings->checkPackedFiles = 1;
    mainSettings->fileSelection = FileSelection::All;
    mainSettings->priority = 50;
    rejectReason = nullptr;
    requestOptions = 0;
  }
  void TearDown() override {
    // The pending alarm is cancelled before the default handler returns. In the other order a late
    // SIGALRM would kill the test process.
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    // A test may have pointed this at a task on its own stack, which no longer exists here.
    currentScanTask = nullptr;
    envelopeRecipients.clear();
    // The sender's address outlives the request that read it, so it is released here, and the
    // pointer is cleared so that the next test does not free it twice.
    freeBlock(envelopeFrom);
    envelopeFrom = nullptr;
    delete mainSettings;
    mainSettings = savedSettings_;
    fileTimeout = savedTimeout_;
    useMaxMemory = savedMaxMemory_;
    signal(SIGPIPE, savedPipe_);
    ScanTaskTest::TearDown();
  }

  // The request served as the dispatcher hands it over: the client sends
  // the bytes (then ends its side unless told to keep it open) and reads
  // until the daemon's side is closed.
  Served serve(const std::string& request, bool endInput = true, int32_t budget = 10) {
    // Offset and length zero mean no region: the request then carries a size word and the whole
    // object is scanned.
    setRegion(0, 0);
    return serveAsIs(request, endInput, budget);
  }
  // Command 5: the dispatcher has read the region words.
  Served serveRegion(uint32_t offset, uint32_t length, const std::string& request) {
    // With a region length set, the handler expects no size word after the name, so callers build
    // these requests by hand instead of with fileRequest.
    setRegion(offset, length);
    return serveAsIs(request, true, 10);
  }
  // Clears what an earlier request may have left, the file cache and an open window handle, before
  // setting the new bounds. A handle of -1 means no window is open, which the tests of refused
  // regions rely on.
  static void setRegion(uint32_t offset, uint32_t length) {
    currentFileCache->release();
    if (regionHandle != -1) closeFile(regionHandle);
    regionHandle = -1;
    regionPosition = 0;
    regionOffset = offset;
    regionLength = length;
  }
  // Runs the handler on this thread and the client on another. fds[0] is the daemon's end and
  // fds[1] the client's. The region is used as it stands, so callers set it first.
  Served serveAsIs(const std::string& request, bool endInput, int32_t budget) {
    int fds[2];
    Served served;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      ADD_FAILURE() << "socketpair";
      return served;
    }
    // The handler gets a non-blocking descriptor, so waiting is governed by the time budget and
    // not by a blocked read.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // A separate thread is needed because a socket pair buffers only a limited amount: a megabyte
    // sent from this thread before the handler starts reading would block for good.
    std::thread client([&] {
      sendBytes(fds[1], request);
      // Closes only the sending direction. The handler sees the end of input, which is how
      // truncated requests fail quickly, while the reply can still come back.
      if (endInput) shutdown(fds[1], SHUT_WR);
      served.reply = readUntilEof(fds[1], 20000).bytes;
      close(fds[1]);
    });
    served.rc = handleScanCommand(fds[0], &budget);
    // Has to come before the join: the client reads until end of stream, and without this close it
    // would wait until its own limit.
    close(fds[0]);
    // The thread writes served.reply through a reference, so the result may be used only after the
    // join.
    client.join();
    served.lines = takeLines();
    return served;
  }

  // Takes just the first word of the reply. The preset value means that a reply too short to hold
  // a word does not leave the variable uninitialised.
  static uint32_t resultOf(const Served& served) {
    ReplyReader reader(served.reply);
    uint32_t result = 0xDEADBEEF;
    reader.readWord(&result);
    return result;
  }

  // Matches a part of a line, so expected texts can leave out whatever else the logger puts around
  // them.
  static bool hasLine(const Served& served, const std::string& text) {
    for (const std::string& line : served.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string readTree(const std::string& name) { return readWholeFile(treePath(name)); }

 private:
  void (*savedPipe_)(int) = SIG_DFL;
  uint32_t savedTimeout_ = 0;
  uint32_t savedMaxMemory_ = 0;
  VexorMainSettings* savedSettings_ = nullptr;
};

// The reply is compared whole, as eight words or 32 bytes. A piece that was asked for but is empty
// still takes a zero word; without it the client could not tell where the next piece begins.
TEST_F(ScanRequestTest, CleanDataWithEveryPiece) {
  const uint32_t all = ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes |
                       ScanOption::ReturnRejectReason | ScanOption::ReturnReportLines |
                       ScanOption::ReturnStatistics;
  Served served = serve(dataRequest(all, "", "just some text"));
  EXPECT_EQ(served.rc, 0);
  // Result, no virus lines, no codes, no reason, no report lines (the log
  // keeps them only in a child), one pair.
  EXPECT_EQ(hexBytes(served.reply), hexBytes(word(kNothingLeft) + word(0) + word(0) + word(0) + word(0) +
                                             word(1) + word(kNothingLeft) + word(1)));
}

// Reads the pieces in the order they are sent: result, virus lines, codes, then the statistics
// count and its pairs. Pieces that were not requested take no space, which the final check for
// leftover bytes confirms.
TEST_F(ScanRequestTest, InfectedDataReportsItsVirus) {
  const uint32_t options = ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes |
                           ScanOption::ReturnStatistics;
  Served served = serve(dataRequest(options, "sample.bin", "head " + knownVirus + " tail"));
  ReplyReader reader(served.reply);
  uint32_t result, count, bit, counter;
  std::vector<std::string> virusLines, codes;
  ASSERT_TRUE(reader.readWord(&result));
  EXPECT_EQ(result, ScanResultCode::Infected);
  ASSERT_TRUE(reader.readList(&virusLines));
  ASSERT_EQ(virusLines.size(), 1u);
  EXPECT_NE(virusLines[0].find("Test.Known"), std::string::npos) << virusLines[0];
  ASSERT_TRUE(reader.readList(&codes));
  EXPECT_EQ(codes, std::vector<std::string>{"Test.Known,K"});
  ASSERT_TRUE(reader.readWord(&count));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(reader.readWord(&bit) && reader.readWord(&counter));
  EXPECT_EQ(bit, ScanResultCode::Infected);
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(reader.left(), 0u);
  EXPECT_TRUE(hasLine(served, "sample.bin")) << "the object line names the data by its name";
  // The name sent with data is only a label for the log; scanning must not create a file under it
  // in the test tree.
  EXPECT_FALSE(exists(treePath("sample.bin")));
}

// With client data the daemon can cure only its own copy, so the reply has the infected and cured
// bits but not kNothingLeft. For a server file the cure reaches the real object and the third bit
// is added.
TEST_F(ScanRequestTest, CuredCopyOfClientDataIsNotReportedClean) {
  const std::string data = "head " + knownVirus + " tail";
  Served served = serve(dataRequest(ScanOption::CureInfected, "", data));
  EXPECT_EQ(resultOf(served), ScanResultCode::Infected | ScanResultCode::CuredOrDeleted)
      << "the client's data still holds the virus";
  // The same cure of a server file leaves nothing infected behind.
  std::string path = write("infected.bin", data);
  served = serve(fileRequest(ScanOption::CureInfected, path));
  EXPECT_EQ(resultOf(served), ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | kNothingLeft);
  EXPECT_EQ(readTree("infected.bin").find(knownVirus), std::string::npos);
}

// Goes from no action to deletion, checking the file on disk as well as the result word, since
// either could be right while the other is wrong.
TEST_F(ScanRequestTest, ServerFileActionsFollowTheOptionWord) {
  std::string kept = write("report.bin", knownVirus);
  Served served = serve(fileRequest(0, kept));
  // With no action bits the virus stays in place, so the infected bit stands alone, without
  // kNothingLeft.
  EXPECT_EQ(resultOf(served), ScanResultCode::Infected);
  EXPECT_EQ(readTree("report.bin"), knownVirus);

  std::string doomed = write("delete.bin", knownVirus);
  served = serve(fileRequest(ScanOption::DeleteInfected, doomed));
  // A deletion sets two bits, the shared cured-or-deleted one and its own, and nothing infected
  // remains, so kNothingLeft joins them.
  EXPECT_EQ(resultOf(served),
            ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted | kNothingLeft);
  EXPECT_FALSE(exists(doomed));

  std::string suspicious = write("suspicious.bin", suspiciousCode);
  served = serve(fileRequest(ScanOption::DeleteInfected, suspicious));
  EXPECT_TRUE(exists(suspicious)) << "the infected action does not reach suspicious objects";
  served = serve(fileRequest(ScanOption::DeleteSuspicious | ScanOption::Heuristics, suspicious));
  EXPECT_FALSE(exists(suspicious));
  // The option word is translated into the global settings, and the values are still there after
  // the request has been served.
  EXPECT_EQ(mainSettings->suspiciousAction, ActionBits::Delete);
  EXPECT_EQ(mainSettings->heuristicAnalysis, 1u);
}

// A row for both failure tables. The header table expects no reply at all, so its rows carry 0 in
// result and the field is not checked there.
struct FailureCase {
  const char* what;
  std::string request;
  const char* line;  // null: no line of the request's own
  uint32_t result;
};

// Rows follow the reading order: name length, name, size, data. The bits differ by stage: a
// refused name length or data cut short gives NoMemory alone, an unreadable name gives the request
// error alone, and the others add kNothingLeft. A length of 0xFFFFFFFF is logged as -1 because it
// is printed signed.
TEST_F(ScanRequestTest, FailureTable) {
  const FailureCase cases[] = {
      {"name length unreadable", word(0) + std::string("\x00\x00", 2), "Error reading file name size!",
       kRequestError | kNothingLeft},
      {"name too large", word(0) + word(5000), "Can not allocate 5000 bytes for file name!", ScanResultCode::NoMemory},
      {"name length -1", word(0) + word(0xFFFFFFFF), "Can not allocate -1 bytes for file name!",
       ScanResultCode::NoMemory},
      {"name unreadable", word(0) + word(10) + "abc", "Error reading file name!", kRequestError},
      {"size unreadable", word(0) + clientString("n") + "\x00", "Error reading file size!",
       kRequestError | kNothingLeft},
      {"no name and no data", word(0) + word(0) + word(0), "Invalid input data!", kRequestError | kNothingLeft},
      {"size 0x80000000", word(0) + clientString("n") + word(0x80000000), "Invalid input data!",
       kRequestError | kNothingLeft},
      {"size 0xFFFFFFFE", word(0) + word(0) + word(0xFFFFFFFE), "Invalid input data!",
       kRequestError | kNothingLeft},
      {"data cut short", word(0) + word(0) + word(100) + "only ten b", "Error reading file data!",
       ScanResultCode::NoMemory},
  };
  for (const FailureCase& c : cases) {
    Served served = serve(c.request);
    EXPECT_EQ(served.rc, 0) << c.what;
    // Unlike the next table, this one passes line on without a null check, so each row here must
    // name a text; building a string from a null pointer is undefined.
    EXPECT_TRUE(hasLine(served, c.line)) << c.what << ": " << ::testing::PrintToString(served.lines);
    // Comparing the full bytes shows that a failed request is answered by its result word and
    // nothing after it.
    EXPECT_EQ(hexBytes(served.reply), hexBytes(word(c.result))) << c.what;
  }
}

// Failures in the option word or the envelope come before the point where a result is sent, so the
// handler returns -1 and the client sees only the end of the stream. Rows with a null line are
// those where no particular log text is expected.
TEST_F(ScanRequestTest, HeaderFailuresEndWithoutReply) {
  const FailureCase cases[] = {
      {"option word cut", std::string("\x00\x00", 2), nullptr, 0},
      {"From too long", word(ScanOption::EnvelopeFollows) + word(5000),
       "Can not allocate memory for envelope data (From)!", 0},
      {"From length -1", word(ScanOption::EnvelopeFollows) + word(0xFFFFFFFF),
       "Can not allocate memory for envelope data (From)!", 0},
      {"From cut", word(ScanOption::EnvelopeFollows) + word(8) + "a@b", "Error reading envelope data (From)!", 0},
      {"recipient count cut", word(ScanOption::EnvelopeFollows) + clientString("a@b"), nullptr, 0},
      {"too many recipients", word(ScanOption::EnvelopeFollows) + clientString("a@b") + word(1000000),
       "Can not allocate memory for envelope data (To)!", 0},
      {"recipient too long", word(ScanOption::EnvelopeFollows) + clientString("a@b") + word(1) + word(4097),
       "Can not allocate memory for envelope data (To)!", 0},
      {"recipient cut", word(ScanOption::EnvelopeFollows) + clientString("a@b") + word(1) + word(5) + "x",
       "Error reading envelope data (To)!", 0},
  };
  for (const FailureCase& c : cases) {
    Served served = serve(c.request);
    EXPECT_EQ(served.rc, -1) << c.what;
    EXPECT_EQ(served.reply, "") << c.what;
    if (c.line != nullptr) {
      EXPECT_TRUE(hasLine(served, c.line)) << c.what;
    }
  }
}

// After the option word come the sender, the recipient count and the recipients, then the usual
// name length, size and data. The 4096-byte recipient is the longest accepted; the header failures
// above show 4097 refused.
TEST_F(ScanRequestTest, EnvelopeIsKeptForTheRequest) {
  std::string request = word(ScanOption::EnvelopeFollows | ScanOption::ApplyConditions) + clientString("from@x") +
                        word(2) + clientString("one@y") + clientString(std::string(4096, 'r')) +
                        word(0) + word(4) + "data";
  Served served = serve(request);
  EXPECT_EQ(resultOf(served), kNothingLeft);
  // The envelope is kept in globals after the handler returns, which is why it can be inspected
  // here.
  ASSERT_NE(envelopeFrom, nullptr);
  EXPECT_STREQ(envelopeFrom, "from@x");
  std::vector<std::string> recipients = listTexts(envelopeRecipients);
  EXPECT_EQ(recipients, (std::vector<std::string>{"one@y", std::string(4096, 'r')}));
  EXPECT_EQ(conditionsEnabled, 1u);
  EXPECT_EQ(requestOptions, ScanOption::EnvelopeFollows | ScanOption::ApplyConditions);
  // A negative count means none.
  serve(word(ScanOption::EnvelopeFollows) + clientString("") + word(0xFFFFFFFF) + word(0) + word(1) + "d");
  // The second request replaces the first one's envelope instead of adding to it: both recipients
  // are gone and the sender is an empty string, not null.
  EXPECT_TRUE(listTexts(envelopeRecipients).empty());
  EXPECT_STREQ(envelopeFrom, "");
}

TEST_F(ScanRequestTest, EarlyReplyIsReadIntactWhileTheClientStillSends) {
  // The name is refused before its bytes are read; the client sends them
  // anyway, then the size and a megabyte of data, and only then reads.
  std::string request = word(0) + word(5000) + std::string(5000, 'n') + word(1 << 20) + std::string(1 << 20, 'd');
  // The client does not end its side, so the daemon cannot count on an end of input. It has to
  // read on after replying, because closing a socket with unread input can reset the connection
  // and cost the client the reply.
  Served served = serve(request, false);
  EXPECT_EQ(hexBytes(served.reply), hexBytes(word(ScanResultCode::NoMemory)));
}

TEST_F(ScanRequestTest, DataIsHeldOnlyAsItArrives) {
  if (!canMeasureAddressSpace()) GTEST_SKIP() << "no address-space measure here";
  // A megabyte sent of a declared 1.5 GB, in 48 MB of room: the request is
  // read until the client stops, not refused for its size.
  bool held = holdsWithHeadroom(48u << 20, [this] {
    // The declared size 0x60000000 is 1,610,612,736 bytes, far above the 48 MB of headroom.
    // Reserving it at once would fail, so the buffer has to grow with what arrives.
    Served served = serve(word(0) + word(0) + word(0x60000000) + std::string(1 << 20, 'd'));
    // The result word alone cannot tell a refused size from a short read, since both give
    // NoMemory. The connection reset line is the proof that the handler kept reading until the
    // client stopped.
    return resultOf(served) == ScanResultCode::NoMemory &&
           hasLine(served, "Error reading from socket (Connection reset by peer)!") &&
           hasLine(served, "Error reading file data!");
  });
  EXPECT_TRUE(held);
}

TEST_F(ScanRequestTest, UseMaxMemoryBoundsTheData) {
  useMaxMemory = 1 << 20;
  // One byte over the limit of 1,048,576. The client keeps its side open, so a prompt answer
  // cannot come from an end of input.
  Served served = serve(dataRequest(0, "", std::string((1 << 20) + 1, 'd')), false);
  EXPECT_EQ(hexBytes(served.reply), hexBytes(word(ScanResultCode::NoMemory)));
  EXPECT_TRUE(hasLine(served, "Error reading file data!"));
  EXPECT_FALSE(hasLine(served, "Error reading from socket")) << "refused before a byte was read";
  // Exactly the limit is still accepted: the bound is inclusive.
  served = serve(dataRequest(0, "", std::string(1 << 20, 'd')));
  EXPECT_EQ(resultOf(served), kNothingLeft);
}

// The file is 1000 dots, the signature, then 1000 dots. The regions are the signature alone, the
// dots on either side of it, and a window of bytes 990 to 1089. That last row needs the test
// signature to be at most 90 bytes long, or the window would cut it off.
TEST_F(ScanRequestTest, RegionsScanOnlyTheirBytes) {
  const std::string clean(1000, '.');
  std::string path = write("region.bin", clean + knownVirus + clean);
  struct Case {
    uint32_t offset, length, result;
  } cases[] = {
      {1000, static_cast<uint32_t>(knownVirus.size()), ScanResultCode::Infected},
      {0, 1000, kNothingLeft},
      {1000 + static_cast<uint32_t>(knownVirus.size()), 1000, kNothingLeft},
      {990, 100, ScanResultCode::Infected},
  };
  for (const Case& c : cases) {
    // No size word: the region length is set.
    Served served = serveRegion(c.offset, c.length, word(0) + clientString(path));
    EXPECT_EQ(resultOf(served), c.result) << c.offset << "+" << c.length;
  }
}

// Each region breaks a bound of the 4096-byte file: 4000 + 200 ends at 4200, and an offset of 4096
// leaves nothing to read. In the last row a 32-bit sum of 0xFFFFFF00 and 0x200 would wrap to 0x100
// and seem to end inside the file.
TEST_F(ScanRequestTest, BadRegionsAreRefusedBeforeAnyRead) {
  std::string path = write("small.bin", std::string(4096, '.'));
  struct Case {
    const char* what;
    uint32_t offset, length;
  } cases[] = {
      {"offset past the end", 5000, 10},
      {"offset at the end", 4096, 1},
      {"length -1", 0, 0xFFFFFFFF},
      {"past the end", 4000, 200},
      {"past 4 GiB", 0xFFFFFF00u, 0x200},
  };
  for (const Case& c : cases) {
    Served served = serveRegion(c.offset, c.length, word(0) + clientString(path));
    EXPECT_EQ(resultOf(served), kRequestError | kNothingLeft) << c.what;
    EXPECT_TRUE(hasLine(served, "Invalid input data!")) << c.what;
    EXPECT_EQ(regionHandle, -1) << c.what << ": the file was never opened as a window";
  }
}

TEST_F(ScanRequestTest, QueueEnvelopeLimitsTheScan) {
  // A virus inside the envelope is behind nothing the scan reads.
  std::string hidden = "P rcpt<" + knownVirus + ">\r\nQ\r\n\r\nFrom: a\r\n\r\nclean\r\n";
  // The same bytes are sent as data and then by name, because both ways of reading have to skip
  // the envelope.
  EXPECT_EQ(resultOf(serve(dataRequest(0, "", hidden))), kNothingLeft);
  std::string path = write("queued", hidden);
  EXPECT_EQ(resultOf(serve(fileRequest(0, path))), kNothingLeft);
  // One behind the envelope is found, in data and in a file.
  std::string behind = "P rcpt<x@y>\r\nQ\r\n\r\nFrom: a\r\n\r\n" + knownVirus + "\r\n";
  EXPECT_EQ(resultOf(serve(dataRequest(0, "", behind))), ScanResultCode::Infected);
  path = write("queued2", behind);
  EXPECT_EQ(resultOf(serve(fileRequest(0, path))), ScanResultCode::Infected);
  // An "envelope" that does not end within 64 KB hides nothing.
  std::string longEnvelope = "P rcpt<x@y>\n" + knownVirus + "\n";
  while (longEnvelope.size() <= kEnvelopeLimit) longEnvelope += "Q " + std::string(200, 'q') + "\n";
  // The blank line that closes the envelope comes only after the text has outgrown kEnvelopeLimit.
  // The whole input is then scanned as ordinary data, and the signature in its second line is
  // found.
  longEnvelope += "\nFrom: a\n\nclean\n";
  EXPECT_EQ(resultOf(serve(dataRequest(0, "", longEnvelope))), ScanResultCode::Infected);
  path = write("queued3", longEnvelope);
  EXPECT_EQ(resultOf(serve(fileRequest(0, path))), ScanResultCode::Infected);
}

TEST_F(ScanRequestTest, QueueEnvelopeReplacesTheClientsRegion) {
  std::string behind = "P rcpt<x@y>\nQ\n\nFrom: a\n\n" + knownVirus + "\n";
  std::string path = write("queued", behind);
  EXPECT_EQ(resultOf(serveRegion(0, 5, word(0) + clientString(path))), ScanResultCode::Infected);
  EXPECT_EQ(regionOffset, 15u);
}

// Calls the handler directly, with no real timer. Only SIGALRM counts, and the first one clears
// currentScanTask, so a second finds no task and leaves the counter at 1.
TEST_F(ScanRequestTest, AlarmTimesTheRunningTaskOut) {
  ScanTask timed(nullptr, 0, kStackBudget);
  currentScanTask = &timed;
  onScanAlarm(SIGUSR1);
  EXPECT_EQ(scanTimedOutFlag, 0);
  onScanAlarm(SIGALRM);
  EXPECT_EQ(scanTimedOutFlag, 1);
  EXPECT_EQ(timed.currentStat.counts[kStatTimeouts], 1u);
  EXPECT_EQ(currentScanTask, nullptr);
  onScanAlarm(SIGALRM);
  EXPECT_EQ(timed.currentStat.counts[kStatTimeouts], 1u) << "no task, nothing counted";
  EXPECT_EQ(buildResultCode(0, 0, &timed, &timed.currentStat), ScanResultCode::Timeouts | kNothingLeft);
  // The next request starts afresh.
  EXPECT_EQ(resultOf(serve(dataRequest(0, "", "clean"))), kNothingLeft);
  // The flag outlives the alarm; serving a new request has to clear it, or that scan would start
  // out as timed out.
  EXPECT_EQ(scanTimedOutFlag, 0);
}

TEST_F(ScanRequestTest, FileTimeoutEndsTheScanAndTheNextRequestIsServed) {
  // A container whose entry list never ends: only the alarm stops its walk.
  const uint32_t endless = 0x7E570001;
  std::string container = testContainer(1, endless, "trigger", {{0, 0, 3, 3, "a", "abc"}, {0, 0, 3, 3, "b", "abc"}});
  fileTimeout = 1;
  const time_t began = time(nullptr);
  // The 30 second I/O budget is well above the one second file timeout, so it is the alarm that
  // ends the scan.
  Served served = serve(dataRequest(ScanOption::ReturnStatistics, "trigger.bin", container), true, 30);
  EXPECT_LE(time(nullptr) - began, 10);
  ReplyReader reader(served.reply);
  uint32_t result = 0, count = 0;
  ASSERT_TRUE(reader.readWord(&result) && reader.readWord(&count));
  // Tests one bit and not the whole word, since what else was counted before the alarm struck is
  // left open.
  EXPECT_TRUE(result & ScanResultCode::Timeouts) << std::hex << result;
  EXPECT_EQ(currentScanTask, nullptr);
  // The same process serves the next request as ever.
  EXPECT_EQ(hexBytes(serve(dataRequest(0, "", "clean")).reply), hexBytes(word(kNothingLeft)));
  EXPECT_EQ(hexBytes(serve(dataRequest(0, "", knownVirus)).reply), hexBytes(word(ScanResultCode::Infected)));
}

TEST_F(ScanRequestTest, StatisticsPairsFollowTheResultBitsInOrder) {
  ScanStat stat;
  stat.counts[kStatReadErrors] = 2;
  stat.counts[kStatCured] = 3;
  stat.counts[kStatDeleted] = 4;
  stat.counts[kStatRejected] = 1;
  // The fixture does not reset this global, so the test sets the value it depends on.
  requestScansClientCopy = 0;
  // The counters 2, 3, 4 and 1 only switch their bits on; their size does not show in the result.
  // No task is needed when the statistics are passed in.
  EXPECT_EQ(buildResultCode(0, 0, nullptr, &stat),
            ScanResultCode::ReadErrors | ScanResultCode::CuredOrDeleted | ScanResultCode::Rejected |
                ScanResultCode::Deleted);
  EXPECT_EQ(buildResultCode(0, 0x10, nullptr, &stat), 0x10u) << "a fixed code stands alone";
}

TEST_F(ScanRequestTest, ReplyCarriesTheReasonAndTheRebuiltMessage) {
  Served served = serve(dataRequest(ScanOption::ReturnRejectReason, "", "x"));
  EXPECT_EQ(hexBytes(served.reply), hexBytes(word(kNothingLeft) + word(0))) << "no reason: a zero word";

  // As the mail path replies: a reason, and a rebuilt message in a
  // temporary file that goes once it is sent.
  auto reply = [this](const char* tempName) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string bytes;
    // The reader runs beside the sender because the 40000-byte message might not fit in the
    // socket's buffer.
    std::thread client([&] { bytes = readUntilEof(fds[1], 10000).bytes; });
    int32_t budget = 10;
    sendScanReply(fds[0], &budget, task.get(), 0, tempName);
    close(fds[0]);
    client.join();
    close(fds[1]);
    return bytes;
  };
  requestOptions = ScanOption::ReturnRejectReason | ScanOption::ReturnStatistics;
  // Eight bytes hold "no exe" and its NUL, seven in all. The block comes from allocZeroed, so it
  // is given back with freeBlock at the end of the test.
  rejectReason = static_cast<char*>(allocZeroed(8));
  ASSERT_NE(rejectReason, nullptr);
  strcpy(rejectReason, "no exe");
  task->currentStat.counts[kStatRejected] = 1;
  std::string message(40000, 'm');
  std::string temp = write("vxr00001.tmp", message);
  // The reason's length word is 7 because the NUL is counted and sent. One statistics pair
  // follows, then the message size, 40000, and its bytes.
  EXPECT_EQ(hexBytes(reply(temp.c_str())),
            hexBytes(word(ScanResultCode::Rejected) + word(7) + std::string("no exe\0", 7) + word(1) +
                     word(ScanResultCode::Rejected) + word(1) + word(message.size()) + message));
  EXPECT_FALSE(exists(temp));
  // A temporary file that cannot be opened still gives a size word, of zero, so the reply keeps
  // its shape.
  EXPECT_EQ(hexBytes(reply(treePath("missing.tmp").c_str())),
            hexBytes(word(ScanResultCode::Rejected) + word(7) + std::string("no exe\0", 7) + word(1) +
                     word(ScanResultCode::Rejected) + word(1) + word(0)));
  // A client that is gone: nothing is sent, no line, and the file still goes.
  temp = write("vxr00002.tmp", message);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  // Discards earlier log lines, so that the check for silence below covers only this reply.
  takeLines();
  int32_t budget = 10;
  sendScanReply(fds[0], &budget, task.get(), 0, temp.c_str());
  close(fds[0]);
  EXPECT_FALSE(exists(temp));
  EXPECT_TRUE(takeLines().empty()) << "the result word is written quietly";
  EXPECT_EQ(processStopFlag, 1);
  // The failed write raised the stop flag. Left set, it would make later socket calls in this
  // process give up at once.
  processStopFlag = 0;
  freeBlock(rejectReason);
  rejectReason = nullptr;
}

}  // namespace
