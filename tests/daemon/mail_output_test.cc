// The output side of the mail path: the rebuilt text in either line-end
// form, the in-place rewrite beside the original, the backup copy and the
// DebugMail dump, with links and failures that must leave files alone.
#include "mail_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../shell/host_fixture.h"
#include "config_keys.h"
#include "line_ends.h"
#include "mail_trees.h"
#include "mail_parts.h"

namespace {

// Tests how a changed mail message gets back to disk: composed into text, rewritten in place,
// copied to a backup or dumped part by part. Most tests parse a message, replace its second part
// by the deletion notice and hand the tree to the output function together with the text it was
// parsed from. They then compare whole files, directory entries and log lines, because a failed or
// interrupted write must leave the old file and nothing beside it. Compose failures are provoked
// through the MIME library's creation hooks. The backup path and the dump counter are globals that
// the fixture saves and puts back.
std::set<std::string> entriesOf(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
  }
  closedir(dir);
  return names;
}

class MailOutputTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    memcpy(savedBackup_, backupFilesTo, sizeof savedBackup_);
    savedCounter_ = debugDumpCounter;
  }
  void TearDown() override {
    memcpy(backupFilesTo, savedBackup_, sizeof savedBackup_);
    debugDumpCounter = savedCounter_;
    HostTest::TearDown();
  }

  // The corpus message with its infected part replaced by the notice; the
  // text it was parsed from in source.
  static std::unique_ptr<DwMessage> changedMessage(const std::string& text, DwString* source) {
    // The part at index 1 is taken as the infected one, so the text must parse into at least two
    // parts.
    std::unique_ptr<DwMessage> message = parseMessage(text);
    *source = message->GetString();
    int changed = 0;
    // The null pointer means that there are no cured bytes; with the deleted flag the part's
    // content gives way to the notice. The source text was copied before this step and so still
    // shows the message as it was parsed.
    applyPartResult(scanInfected | scanDeleted, &changed, &message->Body().BodyPartAt(1), nullptr);
    EXPECT_EQ(changed, kMessageChanged);
    return message;
  }

  char savedBackup_[kPathSize];
  int savedCounter_;
};

TEST_F(MailOutputTest, TheRebuiltTextTakesTheLineEndsAskedFor) {
  std::string lf = corpusMessage("multipart_lf.eml");
  EXPECT_EQ(lineEndFormOf(DwString(lf.c_str())), kLineEndsLf);
  EXPECT_EQ(lineEndFormOf(DwString(corpusMessage("multipart.eml").c_str())), kLineEndsCrLf);
  // Taken from a separate parse of the same text, so that the untouched part can be looked for
  // byte by byte in the rebuilt message.
  std::string firstPart = textOf(parseMessage(lf)->Body().BodyPartAt(0));
  DwString source;
  DwString text;
  // The temporary owner returned by changedMessage lives until the end of the full expression, so
  // the raw pointer stays valid during the call.
  ASSERT_EQ(composeRebuiltMessage(changedMessage(lf, &source).get(), source, kLineEndsLf, text), 0);
  std::string rebuilt = textOf(text);
  EXPECT_EQ(rebuilt.find('\r'), std::string::npos);
  EXPECT_NE(rebuilt.find(firstPart), std::string::npos);
  ASSERT_EQ(composeRebuiltMessage(changedMessage(lf, &source).get(), source, kLineEndsCrLf, text), 0);
  rebuilt = textOf(text);
  // Each LF must have a CR before it; the test for a position above 0 keeps the look back inside
  // the string.
  for (size_t at = rebuilt.find('\n'); at != std::string::npos; at = rebuilt.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && rebuilt[at - 1] == '\r') << at;
  }
}

// Only what the rebuild wrote takes the line-end form: an untouched binary
// part keeps its CR LF, bare CR and bare LF bytes in either form, and a
// message without such bytes comes out as the library composes it.
TEST_F(MailOutputTest, UntouchedPartsKeepTheirBytesInEitherForm) {
  // Both strings hold a CR LF, a bare CR and a bare LF, in opposite order, so a conversion in
  // either direction would change them.
  const std::string binary[] = {"line1\r\nline2\rline3\n\x00end", "line1\nline2\rline3\r\n\x00end"};
  const LineEndForm forms[] = {kLineEndsLf, kLineEndsCrLf};
  for (int i = 0; i < 2; ++i) {
    const std::string eol = forms[i] == kLineEndsLf ? "\n" : "\r\n";
    // Header and body are looked for as one piece, so a change to either makes the search below
    // fail.
    const std::string kept = "Content-Type: application/octet-stream" + eol + "Content-Transfer-Encoding: binary" +
                             eol + eol + binary[i];
    const std::string text = "From: a@b" + eol + "Content-Type: multipart/mixed; boundary=\"BB\"" + eol + eol +
                             "preamble" + eol + "--BB" + eol + kept + eol + "--BB" + eol +
                             "Content-Type: application/octet-stream" + eol + eol + "infected" + eol + "--BB--" +
                             eol + "epilogue" + eol;
    DwString source;
    DwString rebuilt;
    ASSERT_EQ(composeRebuiltMessage(changedMessage(text, &source).get(), source, forms[i], rebuilt), 0);
    std::string result = textOf(rebuilt);
    size_t at = result.find(kept);
    ASSERT_NE(at, std::string::npos) << i << ": " << result;
    // The kept part has to go before the line-end check, since its mixed bytes would break the
    // rule for either form.
    result.erase(at, kept.size());
    // The line end belongs to the search text: the notice itself contains the word "infected", but
    // in the middle of a line.
    EXPECT_EQ(result.find("infected" + eol), std::string::npos);
    EXPECT_NE(result.find("was deleted!" + eol), std::string::npos);
    // One condition serves both forms: with CR LF every LF needs a CR before it, with LF none may
    // have one.
    for (size_t lf = result.find('\n'); lf != std::string::npos; lf = result.find('\n', lf + 1)) {
      ASSERT_EQ(lf > 0 && result[lf - 1] == '\r', forms[i] == kLineEndsCrLf) << i << " at " << lf << ": " << result;
    }
  }
  std::string crlf = corpusMessage("nested.eml");
  DwString source;
  // In this message the second part is itself a message with parts of its own, so a whole subtree
  // is replaced. The tree is held in a variable because the library's own text is taken from it
  // below.
  std::unique_ptr<DwMessage> message = changedMessage(crlf, &source);
  DwString rebuilt;
  ASSERT_EQ(composeRebuiltMessage(message.get(), source, kLineEndsCrLf, rebuilt), 0);
  DwString composed;
  ASSERT_EQ(toCrLf(message->GetString(), composed), 0);
  EXPECT_EQ(textOf(rebuilt), textOf(composed));
  // A multipart body that the library could not split, given its cured
  // bytes whole: it is taken whole, never rebuilt from its (no) parts.
  message = parseMessage("From: a@b\r\nContent-Type: multipart/mixed\r\n\r\ninfected\r\n");
  source = message->GetString();
  DwString cured("cured\nbytes\r\n");
  int changed = 0;
  applyOpaqueResult(scanInfected | scanCured, &changed, message.get(), &cured);
  ASSERT_EQ(composeRebuiltMessage(message.get(), source, kLineEndsCrLf, rebuilt), 0);
  // The lone LF after "cured" becomes CR LF, while the CR LF after "bytes" is not doubled.
  EXPECT_EQ(textOf(rebuilt), "From: a@b\r\nContent-Type: multipart/mixed\r\n\r\ncured\r\nbytes\r\n");
}

// A body whose Compose gets nowhere, as one that runs out of memory: it
// keeps its old text and stays modified, and so does every entity above it.
class StuckBody : public DwBody {
 public:
  StuckBody(const DwString& text, DwMessageComponent* parent) : DwBody(text, parent) {}
  void Compose() override {}
};

// Has the signature the body creation hook asks for; the caller becomes the owner of the new
// object.
DwBody* newStuckBody(const DwString& text, DwMessageComponent* parent) { return new StuckBody(text, parent); }

// The old text still holds the part that was to go: it must never pass for
// the rebuilt message, nor be written.
TEST_F(MailOutputTest, AComposeThatGetsNowhereIsAFailureNeverTheOldText) {
  std::string text = corpusMessage("multipart.eml");
  // The hook is global to the library. It stays set while the message is parsed and changed, so
  // that the bodies made then are stuck, and is cleared directly after to keep later tests on
  // normal bodies.
  DwBody::creationHook = newStuckBody;
  DwString source;
  std::unique_ptr<DwMessage> message = changedMessage(text, &source);
  DwBody::creationHook = nullptr;
  // The old content shows that a failure empties the output and does not merely leave it alone.
  DwString rebuilt("stale");
  EXPECT_EQ(composeRebuiltMessage(message.get(), source, kLineEndsCrLf, rebuilt), -1);
  EXPECT_TRUE(rebuilt.IsEmpty());
  std::string path = dir_.writeFile("queue", text);
  // The tree is still the one that could not be composed, so the rewrite has to give up before it
  // touches the file.
  EXPECT_EQ(rewriteMailFile(path.c_str(), DwString(), message.get(), source), kRebuiltFailed);
  EXPECT_EQ(readWholeFile(path), text);
  std::string returned = dir_.writeFile("returned", "");
  int fd = open(returned.c_str(), O_WRONLY);
  ASSERT_NE(fd, -1);
  // Here the output is a descriptor that is already open; the empty file afterwards shows that no
  // byte was written before the failure was noticed.
  EXPECT_EQ(writeRebuiltMessage(message.get(), source, fd), kRebuiltFailed);
  close(fd);
  EXPECT_EQ(readWholeFile(returned), "");
}

// Field Composes left to get nowhere, each as one that runs out of memory:
// the field keeps its old text and stays modified, and a later Compose,
// with the memory back, works.
int stuckFieldComposes = 0;

class OnceStuckField : public DwField {
 public:
  OnceStuckField(const DwString& text, DwMessageComponent* parent) : DwField(text, parent) {}
  void Compose() override {
    // Only a modified field uses up a failure. Composes of unchanged fields go through without
    // lowering the count, so the failure hits the field the test has edited.
    if (IsModified() && stuckFieldComposes > 0) {
      --stuckFieldComposes;
      return;
    }
    DwField::Compose();
  }
};

DwField* newOnceStuckField(const DwString& text, DwMessageComponent* parent) {
  return new OnceStuckField(text, parent);
}

// The field's old text must not stand in the rebuilt text, even when the
// library's own Compose after it gets the memory and succeeds.
TEST_F(MailOutputTest, AFieldComposeThatGetsNowhereIsAFailureEvenWhenTheNextWorks) {
  // Every field made during this parse can get stuck, but the count is still 0, so parsing and
  // taking the source text work as usual.
  DwField::creationHook = newOnceStuckField;
  std::unique_ptr<DwMessage> message = parseMessage(corpusMessage("multipart.eml"));
  DwField::creationHook = nullptr;
  DwString source = message->GetString();
  DwField* disposition = message->Body().BodyPartAt(1).Headers().FindField("Content-Disposition");
  ASSERT_NE(disposition, nullptr);
  // Makes sure the file name is there to begin with; without that its absence from the rebuilt
  // text would prove nothing.
  ASSERT_NE(textOf(*disposition).find("eicar.com"), std::string::npos);
  disposition->SetFieldBodyText(DwString("attachment"));
  // Set after the edit and just before the rebuild, so that the single failure falls into the
  // first call.
  stuckFieldComposes = 1;
  DwString rebuilt("stale");
  EXPECT_EQ(composeRebuiltMessage(message.get(), source, kLineEndsCrLf, rebuilt), -1);
  EXPECT_TRUE(rebuilt.IsEmpty());
  // Shows that the failure was really spent in the call above, and that -1 did not come from
  // something else.
  EXPECT_EQ(stuckFieldComposes, 0);
  // The same tree is used again: the field is still marked as modified, so this call composes it
  // and the new text appears.
  ASSERT_EQ(composeRebuiltMessage(message.get(), source, kLineEndsCrLf, rebuilt), 0);
  EXPECT_EQ(textOf(rebuilt).find("eicar.com"), std::string::npos);
  EXPECT_NE(textOf(rebuilt).find("Content-Disposition: attachment\r\n"), std::string::npos);
}

TEST_F(MailOutputTest, TheInPlaceRewriteKeepsEnvelopeLineEndsOwnerAndMode) {
  std::string lf = corpusMessage("multipart_lf.eml");
  std::string envelope = "P sender<sender@example.org>\nR rcpt<rcpt@example.org>\n\n";
  std::string dir = dir_.makeDir("queue");
  std::string path = dir_.writeFile("queue/df12345", envelope + lf);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Giving a file to another user needs root rights, so the test has to run with them. An owner
  // other than the running user is what shows that the rewrite carries the ownership over to the
  // new file.
  ASSERT_EQ(chown(path.c_str(), 1234, 4321), 0);
  DwString source;
  std::unique_ptr<DwMessage> message = changedMessage(lf, &source);
  // The tree was parsed from the message alone, so the envelope lines in front of it are handed
  // over separately.
  ASSERT_EQ(rewriteMailFile(path.c_str(), DwString(envelope.c_str()), message.get(), source), kRebuiltWritten);
  std::string now = readWholeFile(path);
  EXPECT_EQ(now.compare(0, envelope.size(), envelope), 0);
  EXPECT_EQ(now.find('\r'), std::string::npos);
  EXPECT_NE(now.find("This part of message has been infected and was deleted!\n"), std::string::npos);
  EXPECT_EQ(now.find("eicar.com"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  // The new text is first written to a file beside the original; the single entry shows that this
  // file is gone after the rename.
  EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"df12345"}));
}

TEST_F(MailOutputTest, ARewriteThatCannotBeDoneLeavesTheFileAsItWas) {
  std::string text = corpusMessage("multipart.eml");
  std::string dir = dir_.makeDir("queue");
  std::string target = dir_.writeFile("queue/target", text);
  std::string link = dir_.path("queue/link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  DwString source;
  std::unique_ptr<DwMessage> message = changedMessage(text, &source);
  EXPECT_EQ(rewriteMailFile(link.c_str(), DwString(), message.get(), source), kRebuiltFailed);
  EXPECT_EQ(readWholeFile(target), text) << "never through a link";
  // A path with no room for the file beside it.
  std::string deep = "queue";
  // Each round adds 201 characters, a slash and 200 letters, as long as the path is shorter than
  // kPathSize - 220. It therefore ends between kPathSize - 220 and kPathSize - 20.
  while (dir_.path(deep).size() < kPathSize - 220) {
    deep += "/" + std::string(200, 'd');
    dir_.makeDir(deep);
  }
  // Brings the full path to kPathSize - 3: the directory, one slash and kPathSize - 4 less the
  // directory's length. The file itself still fits with its NUL, but a longer name beside it does
  // not. The last name has 16 to 216 letters, within the usual limit of 255 for one name.
  std::string longName = deep + "/" + std::string(kPathSize - 4 - dir_.path(deep).size(), 'q');
  ASSERT_LT(dir_.path(longName).size(), static_cast<size_t>(kPathSize));
  std::string path = dir_.writeFile(longName, text);
  EXPECT_EQ(rewriteMailFile(path.c_str(), DwString(), message.get(), source), kRebuiltFailed);
  EXPECT_EQ(readWholeFile(path), text);
  EXPECT_EQ(entriesOf(dir_.path(deep)).size(), 1u) << "nothing left beside";
  // The target, the link and the first of the long directories.
  EXPECT_EQ(entriesOf(dir).size(), 3u);
}

TEST_F(MailOutputTest, AKillAtAnyMomentLeavesTheOldOrTheWholeNewFile) {
  std::string text = corpusMessage("multipart.eml");
  // Finds the closing boundary line, so that the large part can be inserted before it as one more
  // regular part.
  size_t end = text.rfind("\r\n--==vx-outer==--");
  ASSERT_NE(end, std::string::npos);
  std::string big;
  // 40000 lines of 57 bytes make about 2.3 million bytes, which stretches the write so that some
  // of the kills can fall into it.
  for (int i = 0; i < 40000; ++i) big += "a line of a large clean part that the rewrite must copy\r\n";
  text.insert(end, "\r\n--==vx-outer==\r\nContent-Type: text/plain\r\n\r\n" + big);
  DwString source;
  DwString expected;
  ASSERT_EQ(composeRebuiltMessage(changedMessage(text, &source).get(), source, kLineEndsCrLf, expected), 0);
  const std::string rebuilt = textOf(expected);
  std::string dir = dir_.makeDir("queue");
  int seenOld = 0;
  int seenNew = 0;
  for (int round = 0; round < 12; ++round) {
    std::string path = dir_.writeFile("queue/df", text);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::unique_ptr<DwMessage> message = changedMessage(text, &source);
      // _exit skips the exit handlers and the test framework's own clean-up, which belong to the
      // parent. The result is not read from the status; the parent judges by the file's bytes.
      _exit(rewriteMailFile(path.c_str(), DwString(), message.get(), source));
    }
    // Kills from before the parse to after the rename; the last round lets
    // the child finish.
    if (round < 11) {
      // The delay grows with the square of the round: none in round 0, 2 ms in round 1, 8 ms in
      // round 2 and 200 ms in round 10.
      usleep(static_cast<useconds_t>(round * round * 2000));
      kill(child, SIGKILL);
    }
    int status = 0;
    // The child must be gone before the file is read, or it could still replace it between the
    // read and the comparison.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string now = readWholeFile(path);
    ASSERT_TRUE(now == text || now == rebuilt) << "round " << round << ": " << now.size() << " bytes";
    (now == text ? seenOld : seenNew)++;
    // A killed child may leave its unfinished file behind, so the directory is emptied for the
    // next round.
    for (const std::string& name : entriesOf(dir)) unlink((dir + "/" + name).c_str());
  }
  // Only the new text is required, since the last round is not killed. Whether a kill leaves the
  // old one depends on timing.
  EXPECT_GT(seenNew, 0) << "some rewrite got through";
}

TEST_F(MailOutputTest, TheBackupIsTheReceivedTextPutInPlaceWhole) {
  std::string backups = dir_.makeDir("backups");
  copyPath(backupFilesTo, backups.c_str());
  // The backup's name is the last component of the mail path followed by the process id, so both
  // calls below, with and without directories in the path, lead to the same file.
  std::string final = backups + "/msg." + std::to_string(getpid());
  std::string elsewhere = dir_.path("elsewhere");
  ASSERT_EQ(symlink(elsewhere.c_str(), final.c_str()), 0);
  // Drops the lines logged so far, so that the comparison below sees only those of the backup.
  takeLines();
  EXPECT_EQ(backupMailFile("/var/spool/queue/msg", DwString("first text")), 1);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"Backup copy created in '" + final + "'"}));
  struct stat info;
  ASSERT_EQ(lstat(final.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced";
  // The link pointed to a name that does not exist; if the write had followed it, that file would
  // be there now.
  EXPECT_NE(lstat(elsewhere.c_str(), &info), 0) << "its target is never written";
  EXPECT_EQ(backupMailFile("msg", DwString("second text")), 1);
  EXPECT_EQ(readWholeFile(final), "second text");
  EXPECT_EQ(entriesOf(backups).size(), 1u);

  copyPath(backupFilesTo, dir_.path("missing").c_str());
  takeLines();
  EXPECT_EQ(backupMailFile("msg", DwString("text")), 0);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"Error saving backup file!"}));
}

TEST_F(MailOutputTest, TheDumpShowsTheTreeAndWritesEachLeafOnce) {
  // The dumps go to the shared /tmp, so the process id keeps parallel runs apart: with id 12345
  // the counter is 712345 and the first file ends in 712346. The counter is raised before it is
  // used.
  debugDumpCounter = 700000 + getpid() % 100000;
  int first = debugDumpCounter + 1;
  auto dumpPath = [](int n) { return "/tmp/vexord.out." + std::to_string(n); };
  // An earlier file of ours is replaced; a planted link is not followed.
  ASSERT_EQ(system(("echo old >" + dumpPath(first)).c_str()), 0);
  std::string target = dir_.path("target");
  // A file left by an earlier run would make the symlink call fail.
  unlink(dumpPath(first + 1).c_str());
  ASSERT_EQ(symlink(target.c_str(), dumpPath(first + 1).c_str()), 0);
  std::unique_ptr<DwMessage> message = parseMessage(corpusMessage("nested.eml"));
  takeLines();
  dumpMimeTree(1, message.get());
  // Containers show their number of parts or just their type and use no number. The five leaves
  // take the numbers in the order of the tree, so the nested message's leaves come before the last
  // part of the outer one.
  std::vector<std::string> expected = {
      " ",
      " multipart:mixed (body parts: 3)",
      " | ",
      " +-multipart:alternative (body parts: 2)",
      " | | ",
      " | +-text:plain (" + dumpPath(first) + ")",
      " | | ",
      " | +-text:html (" + dumpPath(first + 1) + ")",
      " | ",
      " +-message:rfc822",
      " | | ",
      " | +-multipart:mixed (body parts: 2)",
      " | | | ",
      " | | +-text:plain (" + dumpPath(first + 2) + ")",
      " | | | ",
      " | | +-application:octet-stream (" + dumpPath(first + 3) + ")",
      " | ",
      " +-application:pdf (" + dumpPath(first + 4) + ")",
  };
  EXPECT_EQ(takeLines(), expected);
  EXPECT_EQ(readWholeFile(dumpPath(first)), "plain version\r\n");
  struct stat info;
  EXPECT_NE(lstat(target.c_str(), &info), 0);
  // The leaf is written as its body stands in the message, without undoing the transfer encoding.
  EXPECT_EQ(readWholeFile(dumpPath(first + 4)),
            textOf(message->Body().BodyPartAt(2).Body()));
  for (int n = first; n <= first + 4; ++n) unlink(dumpPath(n).c_str());
}

// A folded description with control bytes stays on the dump line, each
// byte of it shown.
TEST_F(MailOutputTest, TheDumpLabelKeepsADescriptionOnOneLine) {
  // Starts from another base than the tree test, so the two cannot use the same file names.
  debugDumpCounter = 800000 + getpid() % 100000;
  std::string path = "/tmp/vexord.out." + std::to_string(debugDumpCounter + 1);
  std::unique_ptr<DwMessage> message =
      parseMessage("Content-Type: text/plain\r\nContent-Description: two\r\n\tlines\x01\x7f\r\n\r\nbody\r\n");
  takeLines();
  dumpMimeTree(1, message.get());
  // Each control byte becomes one underscore: CR, LF and tab give the three after "two", and the
  // bytes 1 and 127 the two after "lines".
  EXPECT_EQ(takeLines(), (std::vector<std::string>{" ", " text:plain (two___lines__) (" + path + ")"}));
  unlink(path.c_str());
}

}  // namespace
