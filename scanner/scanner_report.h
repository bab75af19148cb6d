// The console scanner's report: every line the scanner prints also goes to
// the report, a file (logFileName, resolved against the program's directory
// at each write) or the system log (syslogMode), behind a header with the
// date and the command line.
//
// The core's message output and log buffer collect the text (log.h); the
// routines here take the place of the log's flush and of the buffer reset
// of its restart. The report file is opened, appended to and closed at
// every flush, so it is complete after each printed line, by the log's
// openLogFile: created with mode 0600, never truncated, and only a regular
// file of one name is written (a symbolic link at the report's name is never
// followed, a file with further names is left alone). A report that cannot
// be opened or is refused loses the text of that flush and the scan goes
// on; the first such open names the path and the reason on standard error,
// later ones are silent. Single-threaded.
#ifndef VEXOR_SCANNER_SCANNER_REPORT_H
#define VEXOR_SCANNER_SCANNER_REPORT_H

// Hands the collected text to the report and empties the buffer: CR bytes
// and one leading newline go, doubled newlines stay; a text of only a
// newline is not sent to the system log. Nothing is written while
// logToFile is off.
void flushReport();
// Fills the log buffer with the header: message 58, the local date and time
// and a newline, then message 59 and a blank and each argument of the
// command line (argumentList), and a newline, cut to the buffer.
void writeReportHeader();
// Makes the log's flushes and its restart's reset the report's, so that
// restartLog is the report restart: flush, rotation, header, flush. The
// next refused open is named again.
void installReportHooks();

#endif
