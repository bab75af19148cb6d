// The fixture of the condition tests: the daemon's configuration read from
// an INI file of the test's own through the real reader (so condition lines
// reach the language through daemonConfigProgram), the daemon's message
// texts, the log lines captured, and messages parsed by the MIME library.
// Everything the start-up or the checks change is put back afterwards.
#ifndef VEXOR_TESTS_DAEMON_CONDITIONS_FIXTURE_H
#define VEXOR_TESTS_DAEMON_CONDITIONS_FIXTURE_H

#include <string>

#include <gtest/gtest.h>

#include "../shell/output_fixture.h"
#include "conditions.h"
#include "config_state.h"
#include "daemon_config.h"
#include "daemon_messages.h"
#include "daemon_state.h"
#include "entity.h"
#include "memory.h"
#include "message_table.h"

class ConditionsTest : public OutputTest, protected ConfigState {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    dir_.makeDir("bin");
    setConfigProgram(&daemonConfigProgram);
    savedCatalog_ = messageCatalog;
    setMessageCatalog(&daemonMessageCatalog);
    initMessageTable();
    savedConditionsEnabled_ = conditionsEnabled;
    conditionsEnabled = 1;
  }

  void TearDown() override {
    clearReason();
    conditionsEnabled = savedConditionsEnabled_;
    restoreConfigState();
    freeMessageTable();
    setMessageCatalog(savedCatalog_);
    OutputTest::TearDown();
  }

  // Reads the INI text (a fresh start-up each time); the reader's result.
  int loadIni(const std::string& ini) {
    freeSettings();
    copyPath(iniPath, dir_.writeFile("bin/vexor32.ini", ini).c_str());
    startProgram(dir_.path("bin/vexord"), {});
    int result = readIniFile(nullptr);
    // Without the process tag unless a test asks for it.
    if (ini.find("LogProcessInfo") == std::string::npos) logProcessInfo = 0;
    logToFile = 1;
    logTime = 0;
    return result;
  }
  // The lines inside a "[Daemon]" section, the switches first.
  int loadConditions(const std::string& lines, bool parts = false, bool encoded = false) {
    return loadIni(std::string("[Daemon]\nFilterParts = ") + (parts ? "Yes" : "No") +
                   "\nScanEncodedHeaders = " + (encoded ? "Yes" : "No") + "\n" + lines);
  }

  // Parses the message (lines joined by CR LF) and checks it, the log lines
  // of this check alone in captured().
  int check(const std::string& text) {
    DwMessage message(DwString(text.data(), text.size()), nullptr);
    message.Parse();
    clearReason();
    captureFlushes();
    captured().clear();
    return checkConditions(0, &message, "msg");
  }

  static std::string reason() { return rejectReason != nullptr ? rejectReason : "(none)"; }
  static void clearReason() {
    freeBlock(rejectReason);
    rejectReason = nullptr;
  }

 private:
  const MessageCatalog* savedCatalog_ = nullptr;
  uint32_t savedConditionsEnabled_ = 0;
};

// Header lines and a body as one CR LF message.
inline std::string mail(std::initializer_list<std::string> headers, const std::string& body = "text\r\n") {
  std::string text;
  for (const std::string& header : headers) text += header + "\r\n";
  return text + "\r\n" + body;
}

#endif
