/*
 * Checks the reply lines first, then polls the log, so that the last search looks at a log that
 * has had time to fill.
 */
#include "forged_line.h"

#include <gtest/gtest.h>

#include "process_info.h"

void expectNoForgedLine(const DaemonRunner& daemon, const std::vector<std::string>& lines, const std::string& forged) {
  bool named = false;
  for (const std::string& line : lines) {
    // The first break must be the last byte: "a\nb\n" fails, its first break being at 1 and not 3.
    EXPECT_TRUE(!line.empty() && line.find('\n') == line.size() - 1) << line;
    named = named || line.find(forged) != std::string::npos;
  }
  EXPECT_TRUE(named) << "no reply line names " << forged;
  // The request's child may write its log line after its reply.
  EXPECT_TRUE(waitFor([&] { return daemon.log().find(forged) != std::string::npos; }, 20000)) << daemon.log();
  EXPECT_EQ(daemon.log().find("\n" + forged), std::string::npos) << daemon.log();
}
