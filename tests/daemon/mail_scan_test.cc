// The mail path in-process: messages of the corpus received as data (an
// in-memory file) or named as server files, scanned by the built engine with
// the build's default base, the reply read from the other end of a socket
// pair. Every message shape that a mail reader would open must come back
// infected; the rebuilt message keeps every untouched byte; a time-out, a
// failed write or a failed backup never claims a cure.
#include "mail_scan.h"

#include <arpa/inet.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../shell/host_fixture.h"
#include "archive_builder.h"
#include "base64.h"
#include "conditions.h"
#include "config_keys.h"
#include "daemon_hooks.h"
#include "daemon_state.h"
#include "engine_slots.h"
#include "file_io.h"
#include "mail_trees.h"
#include "mail_output.h"
#include "mail_reply.h"
#include "pe_loader.h"
#include "protocol_client.h"
#include "scan_request.h"
#include "scan_task.h"
#include "settings.h"
#include "settings_globals.h"
#include "virus_bases.h"

namespace {

// The engine's entry list that starts over after its last entry.
const uint32_t kTriggerEndless = 0x7E570001;

// The source is built with an explicit length, so zero bytes in binary content are encoded instead
// of ending it.
std::string base64Lines(const std::string& bytes) {
  DwString out;
  encodeBase64(DwString(bytes.data(), bytes.size()), out);
  return textOf(out);
}

// Each test runs in this process with the real engine and base loaded, and steers the mail path
// through the daemon's global settings. SetUp therefore puts them all in a known state, and
// TearDown gives back the earlier ones.
class MailScanTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // This must come before the globals are pointed at new objects; taken later, the copy would
    // hold this fixture's own pointers, and restore() would bring them back after they were
    // deleted.
    saved_.capture();
    virusBaseMasks = new vxStringList(0);
    peLoader = new PE_Lib(0);
    ASSERT_EQ(initEngineSlots(), 1);
    maxChildren = 4;
    hostArgument = 0;
    // The module path and the base's path are set first because the calls that follow locate the
    // engine, start it and load the base, each building on the one before. A failed ASSERT skips
    // the test body.
    copyPath(enginePath, VEXOR_ENGINE_MODULE_DIR "/vexor32.dll");
    virusBaseMasks->addString(VEXOR_ENGINE_MODULE_DIR "/vexor.vdb");
    ASSERT_EQ(locateEngineModule(), 0);
    ASSERT_EQ(startEngine(), 0);
    ASSERT_GE(loadVirusBases(&engineSlots[0], &hostArgument), 1u);
    mainSettings = new VexorMainSettings();
    mainSettings->fileSelection = FileSelection::All;
    mainSettings->useFilters = 1;
    installDaemonHooks();
    // With the process tag off, the tests can compare whole log lines without knowing the process
    // number.
    logProcessInfo = 0;
    logInfected = 1;
    logArchived = 0;
    backupFilesTo[0] = '\0';
    debugMail = 0;
    fileTimeout = 30;
    stopOnFirstInfected = 0;
    enableDeleteArchiveAction = 0;
    conditionsEnabled = 0;
    processStopFlag = scanTimedOutFlag = 0;
    setTempPath(dir_.makeDir("tmp"));
    // The rebuilt message needs a temporary file, so disk use is allowed by default; one test
    // turns it off to make the return fail.
    useDiskForSwap = 1;
    // Lines logged during the set-up are thrown away, so a test's first takeLines() holds only
    // what came after.
    takeLines();
  }

  void TearDown() override {
    // A pending alarm is cancelled before the default handler returns, because the default action
    // of SIGALRM ends the process.
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    // The objects are deleted while the globals still point at this fixture's own; restore() comes
    // afterwards and puts the earlier pointers back.
    delete mainSettings;
    resetHostState();
    freeEngineSlots();
    delete peLoader;
    delete virusBaseMasks;
    loadedBases.clear();
    saved_.restore();
    HostTest::TearDown();
  }

  // Runs the mail path on the message with the option word; the reply as
  // the other end of the socket received it, and the path's return value.
  MailReply scan(const std::string& text, uint32_t options, int* returned = nullptr, const std::string& file = "") {
    // Virus lines and statistics are always asked for, since parseMailReply reads both. An empty
    // file name selects the data path, in which the text becomes an in-memory file; otherwise the
    // text is ignored and the named file is scanned.
    requestOptions = options | ScanOption::MailMode | ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics;
    int pair[2];
    // EXPECT is used throughout because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int bufferSize = 1 << 20;
    // The reply is written in full before this same thread starts to read, so it has to fit into
    // the socket's buffer; a write beyond that would block with nobody at the other end. One
    // megabyte is asked for.
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    int32_t budget = 10;
    int result;
    if (file.empty()) {
      EXPECT_EQ(createMemoryFileList(), 1);
      const char* name = createMemoryFileFromBuffer(text.data(), static_cast<uint32_t>(text.size()), "msg.eml");
      EXPECT_NE(name, nullptr);
      result = scanMailData(pair[0], &budget, static_cast<uint32_t>(text.size()), 7, name);
    } else {
      result = scanMailFile(file.c_str(), pair[0], &budget);
    }
    if (returned != nullptr) *returned = result;
    // Closing the writing end is what lets the read below reach its end; bytes already sent remain
    // readable. A path that declined and sent nothing gives empty bytes, and so a reply whose
    // complete flag is false.
    close(pair[0]);
    ReadOutcome outcome = readUntilEof(pair[1], 10000);
    close(pair[1]);
    resetMemoryFiles();
    return parseMailReply(outcome.bytes);
  }

  // Keeps the globals that SetUp overwrites. For the pointers only the address is kept, so the
  // objects behind them must stay alive until restore().
  struct Saved {
    void capture() {
      memcpy(enginePathCopy, enginePath, sizeof enginePathCopy);
      memcpy(backup, backupFilesTo, sizeof backup);
      masks = virusBaseMasks;
      loader = peLoader;
      settings = mainSettings;
      // The position in this list is the only link to the index used in restore(): fileTimeout,
      // for example, is sixth here and words[5] there. A new setting has to be added at the same
      // place in both.
      words = {maxChildren, hostArgument, logProcessInfo, logInfected, debugMail, fileTimeout,
               stopOnFirstInfected, enableDeleteArchiveAction, useDiskForSwap, logArchived};
    }
    void restore() {
      memcpy(enginePath, enginePathCopy, sizeof enginePathCopy);
      memcpy(backupFilesTo, backup, sizeof backup);
      virusBaseMasks = masks;
      peLoader = loader;
      mainSettings = settings;
      maxChildren = words[0];
      hostArgument = words[1];
      logProcessInfo = words[2];
      logInfected = words[3];
      debugMail = words[4];
      fileTimeout = words[5];
      stopOnFirstInfected = words[6];
      enableDeleteArchiveAction = words[7];
      useDiskForSwap = words[8];
      logArchived = words[9];
      // These belong to a single request, so they are cleared instead of being put back to an
      // earlier value.
      requestOptions = 0;
      actionsRequested = 0;
      processStopFlag = scanTimedOutFlag = 0;
    }
    char enginePathCopy[kPathSize];
    char backup[kPathSize];
    vxStringList* masks;
    PE_Lib* loader;
    VexorMainSettings* settings;
    std::vector<uint32_t> words;
  };
  Saved saved_;
};

// No line end is included, so the text matches both a returned message in CR LF and a file
// rewritten with LF.
const char kNotice[] = "This part of message has been infected and was deleted!";

TEST_F(MailScanTest, EveryShapeAMailReaderOpensIsScannedAndFoundInfected) {
  const char* messages[] = {"multipart.eml",  "multipart_lf.eml", "nested.eml",    "x_uuencode.eml",
                            "x_uue.eml",      "qp.eml",           "html.eml",      "no_content_type.eml",
                            "single.eml",     "digest.eml",       "rfc2231.eml",   "preamble.eml",
                            "epilogue.eml",   "empty_multipart.eml", "deep.eml"};
  // Also with the engine's own mail and archive handling switched off: what
  // the library cannot read is handed over with it on all the same.
  for (uint32_t containers : {1u, 0u}) {
    // The 15 messages are scanned twice, 30 scans in all. The second pass leaves both switches at
    // 0, so the two scans after the loop run with the engine's container handling off as well.
    mainSettings->checkMailFiles = mainSettings->checkArchives = containers;
    for (const char* name : messages) {
      int returned = 0;
      MailReply reply = scan(corpusMessage(name), 0, &returned);
      // A return of -1 would mean that the mail path had declined the message; the finding must
      // come from the mail path itself, not from a later plain scan.
      EXPECT_NE(returned, -1) << name;
      ASSERT_TRUE(reply.complete) << name;
      EXPECT_TRUE(reply.result & ScanResultCode::Infected)
          << name << " " << containers << ": " << std::hex << reply.result;
      EXPECT_FALSE(reply.result & ScanResultCode::NothingLeft) << name;
      // One virus line is expected however deep the infected part lies, so an object scanned twice
      // along the way would show here.
      EXPECT_EQ(reply.virusLines.size(), 1u) << name;
      EXPECT_FALSE(reply.hasMessage) << name << ": nothing is changed when only reporting";
    }
  }
  // A body that its transfer encoding decodes to nothing is scanned as it
  // stands.
  MailReply misLabelled = scan("From: a@example.org\r\nContent-Type: text/plain\r\n"
                               "Content-Transfer-Encoding: x-uue\r\n\r\n" + corpusTestFile() + "\r\n", 0);
  ASSERT_TRUE(misLabelled.complete);
  EXPECT_TRUE(misLabelled.result & ScanResultCode::Infected) << std::hex << misLabelled.result;
  MailReply clean = scan(corpusMessage("clean.eml"), ScanOption::DeleteInfected);
  EXPECT_EQ(clean.result, ScanResultCode::NothingLeft);
  EXPECT_FALSE(clean.hasMessage);
}

// Declining is signalled by -1 with nothing written to the socket. That matters because the caller
// then answers through the plain scan, and bytes already sent would corrupt that reply.
TEST_F(MailScanTest, MessagesThePathDeclinesGoToThePlainScan) {
  int returned = 0;
  MailReply related = scan(corpusMessage("related.eml"), ScanOption::DeleteInfected, &returned);
  EXPECT_EQ(returned, -1);
  EXPECT_FALSE(related.complete) << "no reply from the mail path";
  // The lines of the first scan are dropped so that the exact comparison below sees only the
  // second.
  takeLines();
  scan(corpusMessage("no_content_type_lf.eml"), 0, &returned);
  EXPECT_EQ(returned, -1);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{
                             "msg.eml - a CRLF absent at the end of the header number 0, pass object to engine"}));
}

// Deletion is allowed here, yet the message is only reported as skipped. The list is compared as a
// whole, so a second line, such as an infection report, would fail the test.
TEST_F(MailScanTest, APartialMessageIsSkippedAndCounted) {
  int returned = 0;
  takeLines();
  MailReply reply = scan(corpusMessage("partial.eml"), ScanOption::DeleteInfected, &returned);
  EXPECT_EQ(returned, 4096);
  EXPECT_EQ(reply.result, ScanResultCode::Skipped | ScanResultCode::NothingLeft);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"msg.eml - partial message, skipped"}));
}

TEST_F(MailScanTest, ADeletedAttachmentComesBackAsTheNoticeWithEverythingElseKept) {
  std::string text = corpusMessage("multipart.eml");
  MailReply reply = scan(text, ScanOption::DeleteInfected);
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted |
                              ScanResultCode::NothingLeft);
  ASSERT_TRUE(reply.hasMessage);
  // Both messages are parsed by the mail library and compared part by part, so a difference is
  // tied to one part. Index 1 is the infected attachment; its neighbours and the preamble must be
  // equal as text.
  std::unique_ptr<DwMessage> original = parseMessage(text);
  std::unique_ptr<DwMessage> rebuilt = parseMessage(reply.message);
  ASSERT_EQ(rebuilt->Body().NumBodyParts(), 3);
  EXPECT_EQ(textOf(rebuilt->Body().BodyPartAt(0)), textOf(original->Body().BodyPartAt(0)));
  EXPECT_EQ(textOf(rebuilt->Body().BodyPartAt(2)), textOf(original->Body().BodyPartAt(2)));
  EXPECT_NE(textOf(rebuilt->Body().BodyPartAt(1)).find(kNotice), std::string::npos);
  // Both fields describe the size of the old body and would be wrong after the replacement, while
  // identifying fields such as Message-ID have to stay.
  EXPECT_FALSE(rebuilt->Headers().HasField("Lines"));
  EXPECT_FALSE(rebuilt->Headers().HasField("Content-Length"));
  EXPECT_TRUE(rebuilt->Headers().HasField("Message-ID"));
  EXPECT_EQ(textOf(rebuilt->Body().Preamble()), textOf(original->Body().Preamble()));
}

TEST_F(MailScanTest, ACuredAttachmentComesBackInBase64OfTheCuredBytes) {
  MailReply reply = scan(corpusMessage("multipart.eml"), ScanOption::CureInfected);
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::NothingLeft);
  ASSERT_TRUE(reply.hasMessage);
  std::unique_ptr<DwMessage> rebuilt = parseMessage(reply.message);
  DwBodyPart& part = rebuilt->Body().BodyPartAt(1);
  DwHeaders& headers = part.Headers();
  // The new encoding field is expected last, after the fields that were kept, and with its own
  // line end; the content type stays first at index 0, so the cured file keeps its type.
  EXPECT_EQ(textOf(headers.FieldAt(headers.NumFields() - 1)), "Content-Transfer-Encoding: base64\r\n");
  EXPECT_NE(textOf(headers.FieldAt(0)).find("application/octet-stream"), std::string::npos);
  // The body is decoded again instead of being compared as text, so the test depends on the cured
  // bytes and not on how the lines are broken.
  DwString decoded;
  decodeBase64(part.Body().GetString(), decoded, 0);
  EXPECT_EQ(textOf(decoded), std::string(corpusTestFile().size(), '\0')) << "the base cures by zero fill";
}

TEST_F(MailScanTest, MailOptionsNeverOutliveTheRequest) {
  // The values differ from each other, so a setting that is overwritten, cleared or exchanged with
  // the other shows up after the scan. They live in settings shared by later requests: an action
  // left behind would be applied to a message whose sender never asked for it.
  mainSettings->infectedAction = 8;
  mainSettings->mailAction = 4;
  scan(corpusMessage("multipart.eml"), ScanOption::DeleteIncurable | ScanOption::CureInfected);
  EXPECT_EQ(mainSettings->infectedAction, 8u);
  EXPECT_EQ(mainSettings->mailAction, 4u);
  EXPECT_EQ(enableDeleteArchiveAction, 0u);
}

TEST_F(MailScanTest, AServerFileIsRewrittenInPlaceWithItsEnvelopeAndLineEnds) {
  std::string envelope = "P sender<sender@example.org>\nR <rcpt@example.org>\n\n";
  std::string text = envelope + corpusMessage("multipart_lf.eml");
  std::string path = dir_.writeFile("qf0001", text);
  // The mode is an unusual one on purpose: a file created anew would commonly end up with 0644 or
  // 0600, so 0604 shows that the old mode was carried over.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  std::string backups = dir_.makeDir("backups");
  copyPath(backupFilesTo, backups.c_str());
  MailReply reply = scan("", ScanOption::DeleteInfected, nullptr, path);
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted |
                              ScanResultCode::NothingLeft);
  EXPECT_FALSE(reply.hasMessage);
  std::string now = readWholeFile(path);
  EXPECT_EQ(now.compare(0, envelope.size(), envelope), 0);
  EXPECT_EQ(now.find('\r'), std::string::npos);
  EXPECT_NE(now.find(kNotice), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions with the set-id
  // and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  // The backup is named after the file's last component and the process number, which is this
  // process's own because the path runs in it. It must hold the text from before the rewrite,
  // envelope included.
  EXPECT_EQ(readWholeFile(backups + "/qf0001." + std::to_string(getpid())), text);

  // Asked for, the rebuilt message comes back in CR LF and the file stays.
  std::string again = dir_.writeFile("qf0002", text);
  reply = scan("", ScanOption::DeleteInfected | ScanOption::ReturnCuredMessage, nullptr, again);
  ASSERT_TRUE(reply.hasMessage);
  EXPECT_EQ(readWholeFile(again), text);
  // The stored file has LF line ends, so finding the notice with CR LF shows that the conversion
  // was made for the reply. The envelope lines are left out of it because they are not part of the
  // mail.
  EXPECT_NE(reply.message.find(std::string(kNotice) + "\r\n"), std::string::npos);
  EXPECT_EQ(reply.message.find("P sender"), std::string::npos);
}

// A server file is read as mail only when it is a regular file, and
// through a link only while FollowLinks is on: whatever stands under the
// name when it is opened, so a link or a FIFO swapped in after the request
// handler's check is declined too. Declined, the request goes to the file
// scan, with no reply from here.
TEST_F(MailScanTest, OnlyARegularFileIsReadAsMailAndALinkOnlyWhenFollowed) {
  std::string path = dir_.writeFile("message.eml", corpusMessage("multipart.eml"));
  std::string link = dir_.path("link.eml");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // Opening a FIFO for reading normally waits until a writer comes, and there is none here, so a
  // path that opened it that way would hang instead of returning -1.
  std::string fifo = dir_.path("queue.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Saved does not cover followLinks, so the test keeps the value itself and puts it back ahead of
  // the ASSERT further down, which could end the test early.
  const uint32_t savedFollowLinks = followLinks;
  for (uint32_t follow : {0u, 1u}) {
    followLinks = follow;
    // The empty name gives the directory itself. These three are declined with either setting; the
    // link joins them only while links are not followed.
    std::vector<std::string> declined = {fifo, dir_.path("missing"), dir_.path("")};
    if (!follow) declined.push_back(link);
    for (const std::string& name : declined) {
      int returned = 0;
      MailReply reply = scan("", 0, &returned, name);
      EXPECT_EQ(returned, -1) << name << " " << follow;
      EXPECT_FALSE(reply.complete) << name << " " << follow;
    }
  }
  int returned = 0;
  // The loop ended with followLinks at 1, so the same link that was declined in its first round is
  // now read and its target found infected.
  MailReply reply = scan("", 0, &returned, link);
  followLinks = savedFollowLinks;
  EXPECT_NE(returned, -1);
  ASSERT_TRUE(reply.complete);
  EXPECT_TRUE(reply.result & ScanResultCode::Infected) << std::hex << reply.result;
}

TEST_F(MailScanTest, AFailedBackupOfDataStillAnswersAndClaimsNoDeletion) {
  // The directory does not exist, so the copy cannot be made, and without a copy no change may be
  // reported.
  copyPath(backupFilesTo, dir_.path("no-such-dir").c_str());
  MailReply reply = scan(corpusMessage("multipart.eml"), ScanOption::DeleteInfected);
  ASSERT_TRUE(reply.complete);
  EXPECT_FALSE(reply.hasMessage);
  // The three bits are masked together and compared with zero, so any one of them alone fails the
  // test. Infected is checked separately: the finding must still be reported.
  EXPECT_EQ(reply.result & (ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted | ScanResultCode::NothingLeft), 0u)
      << std::hex << reply.result;
  EXPECT_TRUE(reply.result & ScanResultCode::Infected);
}

TEST_F(MailScanTest, AMessageThatCannotBeReturnedIsNeverClaimedClean) {
  useDiskForSwap = 0;  // no temporary file for the rebuilt message
  takeLines();
  MailReply reply = scan(corpusMessage("multipart.eml"), ScanOption::DeleteInfected);
  ASSERT_TRUE(reply.complete);
  EXPECT_FALSE(reply.hasMessage);
  // The result is compared exactly: the deletion was carried out on the parts but never reached
  // the client, so the reply may hold the finding and the write error and no bit that speaks of a
  // cure or a deletion.
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::WriteErrors) << std::hex << reply.result;
  std::vector<std::string> lines = takeLines();
  ASSERT_FALSE(lines.empty());
  // Only the last line is fixed, since the finding itself may be logged before the return fails.
  EXPECT_EQ(lines.back(), "msg.eml - error writing cured message!");
}

TEST_F(MailScanTest, AfterTheTimeLimitNothingIsChangedOrClaimed) {
  fileTimeout = 1;
  // The order of the two attachments matters. The infected one comes first, so a deletion is
  // already due when the endless one runs into the time limit; that result has to be withdrawn
  // while the finding stays.
  std::string endless = testContainer(1, kTriggerEndless, "trigger", {{0, 0, 3, 3, "a", "abc"}});
  std::string text =
      "From: a@example.org\r\nSubject: slow\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(corpusTestFile()) + "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(endless) + "\r\n--b--\r\n";
  MailReply reply = scan(text, ScanOption::DeleteInfected);
  ASSERT_TRUE(reply.complete);
  EXPECT_FALSE(reply.hasMessage);
  EXPECT_TRUE(reply.result & ScanResultCode::Timeouts) << std::hex << reply.result;
  EXPECT_TRUE(reply.result & ScanResultCode::Infected);
  // A message only partly scanned may hold more, so neither a cure, a deletion nor NothingLeft may
  // appear next to the time-out.
  EXPECT_EQ(reply.result & (ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted | ScanResultCode::NothingLeft), 0u)
      << std::hex << reply.result;
}

}  // namespace

namespace {

TEST_F(MailScanTest, ARejectedMessageIsAnsweredWithItsReasonAndNotScanned) {
  ASSERT_EQ(addMessageCondition("\"Subject\" = \"^multipart$\"", 1), 1);
  // The request is made by hand instead of through scan() because the reply has another shape: the
  // result word and then the reason as a string, with no virus lines or statistics.
  requestOptions = ScanOption::MailMode | 0x20 | 0x800000;  // ApplyConditions, ReturnRejectReason
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int32_t budget = 10;
  std::string text = corpusMessage("multipart.eml");
  ASSERT_EQ(createMemoryFileList(), 1);
  const char* name = createMemoryFileFromBuffer(text.data(), static_cast<uint32_t>(text.size()), "msg.eml");
  // The return value and the word on the socket have to agree; both are checked against the same
  // bit.
  EXPECT_EQ(scanMailData(pair[0], &budget, static_cast<uint32_t>(text.size()), 7, name), 0x20000);
  close(pair[0]);
  ReadOutcome outcome = readUntilEof(pair[1], 10000);
  close(pair[1]);
  // The conditions are global, so they are freed here; a later test would otherwise have its
  // messages checked against this one.
  freeConditions();
  ReplyReader reader(outcome.bytes);
  uint32_t result = 0;
  std::string reason;
  ASSERT_TRUE(reader.readWord(&result));
  EXPECT_EQ(result, 0x20000u) << "rejected; nothing scanned, so nothing infected";
  ASSERT_TRUE(reader.readString(&reason));
  EXPECT_NE(reason.find("multipart"), std::string::npos) << reason;
  // Nothing may follow the reason: a list or a statistics block after it would mean that the scan
  // had gone on.
  EXPECT_EQ(reader.left(), 0u);
  EXPECT_EQ(rejectReason, nullptr) << "freed once replied";
}

TEST_F(MailScanTest, StopOnFirstInfectedEndsTheWalkOnlyWithoutActions) {
  // Two infected attachments: the statistics count one or both.
  std::string text = corpusMessage("multipart.eml");
  const std::string closing = "\r\n--==vx-outer==--";
  // The search runs from the end to find the outer closing delimiter. The new part is inserted in
  // front of it: its own first delimiter ends the former last part, and the old closing one now
  // ends the new part.
  size_t end = text.rfind(closing);
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "\r\n--==vx-outer==\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(corpusTestFile()));
  // Looks up the count stored with the Infected bit; a missing pair counts as none. The 0u matters
  // because the lambda's return type is deduced, and both returns must have the same unsigned
  // type.
  auto infectedCount = [](const MailReply& reply) {
    for (const auto& pair : reply.statistics) {
      if (pair.first == ScanResultCode::Infected) return pair.second;
    }
    return 0u;
  };
  stopOnFirstInfected = 1;
  EXPECT_EQ(infectedCount(scan(text, 0)), 1u);
  MailReply deleted = scan(text, ScanOption::DeleteInfected);
  // With deletion asked for, stopping after the first would return a message that still holds the
  // second infected attachment, so the walk must reach both.
  EXPECT_EQ(infectedCount(deleted), 2u);
  ASSERT_TRUE(deleted.hasMessage);
  stopOnFirstInfected = 0;
  // The same message with the setting off counts two, which shows that the single count above came
  // from the early stop and not from an attachment that was missed.
  EXPECT_EQ(infectedCount(scan(text, 0)), 2u);
}

}  // namespace

namespace {

TEST_F(MailScanTest, HeaderFieldsAreCheckedByteForByte) {
  // Positions in the expected lines count from 0 at the start of the whole field, also for a
  // character in the body: in "Subject: caf\xe9" the name takes 0 to 6, the colon 7, the space 8
  // and "caf" 9 to 11, which puts the byte 0XE9 at 12.
  struct Case {
    const char* text;
    int passes;
    const char* line;
  } cases[] = {
      {"Subject: fine\r\n", 1, ""},
      {"Sub ject: x\r\n", 0, "- an invalid rfc822 character with code 0X20 in the 3 position of the header(field name)"},
      {"Subject: caf\xe9\r\n", 0,
       "- an invalid rfc822 character with code 0XE9 in the 12 position of the header(field body)"},
      {"\x7f" "X: y\r\n", 0, "- an invalid rfc822 character with code 0X7F in the 0 position of the header(field name)"},
      {"No colon here\r\n", 0, "- an invalid rfc822 character with code 0X20 in the 2 position of the header(field name)"},
      {"Nocolon\r\n", 0, "- a colon ':' absent in the header"},
      {"Subject: bare\n", 0, "- a CRLF absent at the end of the header"},
  };
  for (const Case& c : cases) {
    beginMessage(0);
    // Lines left from the previous case are dropped, so the first line taken below belongs to this
    // field.
    takeLines();
    EXPECT_EQ(validateHeaderField(DwString(c.text)), c.passes) << c.text;
    endMessage(0);
    std::vector<std::string> lines = takeLines();
    // A field that passes logs nothing, and its empty list is compared as an empty string; for the
    // others only the first line counts.
    EXPECT_EQ(lines.empty() ? std::string() : lines[0], c.line) << c.text;
  }
}

}  // namespace

namespace {

TEST_F(MailScanTest, DataIsBackedUpAsReceivedNeverFromTheFileItIsNamedAfter) {
  std::string backups = dir_.makeDir("backups");
  copyPath(backupFilesTo, backups.c_str());
  std::string text = corpusMessage("multipart.eml");
  requestOptions = ScanOption::MailMode | ScanOption::DeleteInfected;
  // The data is named after a file that really exists and has other content, so a backup made by
  // opening that name would hold the wrong text.
  std::string server = dir_.writeFile("server.eml", "what the server holds under that name\r\n");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int32_t budget = 10;
  ASSERT_EQ(createMemoryFileList(), 1);
  const char* name = createMemoryFileFromBuffer(text.data(), static_cast<uint32_t>(text.size()), server.c_str());
  ASSERT_NE(name, nullptr);
  // The reply is not read, as the test is about the two files; the return value only shows that
  // the mail path took the message instead of declining it.
  EXPECT_NE(scanMailData(pair[0], &budget, static_cast<uint32_t>(text.size()), 0, name), -1);
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(readWholeFile(backups + "/server.eml." + std::to_string(getpid())), text);
  // Deletion was asked for and the data is infected, but for data the name is just a label, so the
  // file under it must keep its content.
  EXPECT_EQ(readWholeFile(server), "what the server holds under that name\r\n") << "never rewritten";
}

}  // namespace

namespace {

TEST_F(MailScanTest, TheClientsNameNeverReachesTheLogWithItsControlBytes) {
  // Saved does not hold the two recoding settings, so they are kept and put back by the test
  // itself.
  const uint32_t savedRecode = recodeNonprintable;
  const char savedChar = recodeChar;
  recodeNonprintable = 1;
  recodeChar = '_';
  // A partial message is refused with a single line that begins with the client's name, which
  // makes the whole output easy to compare.
  std::string text = corpusMessage("partial.eml");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int32_t budget = 10;
  requestOptions = ScanOption::MailMode;
  ASSERT_EQ(createMemoryFileList(), 1);
  const char* name = createMemoryFileFromBuffer(text.data(), static_cast<uint32_t>(text.size()), "msg\r\nX.eml");
  takeLines();
  EXPECT_EQ(scanMailData(pair[0], &budget, static_cast<uint32_t>(text.size()), 10, name), 4096);
  close(pair[0]);
  close(pair[1]);
  // Each control byte is replaced on its own, so CR and LF become two underscores and
  // "msg\r\nX.eml" is logged as "msg__X.eml", still on one line.
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"msg__X.eml - partial message, skipped"}));
  recodeNonprintable = savedRecode;
  recodeChar = savedChar;
}

}  // namespace
