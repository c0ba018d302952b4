// What every test program does with wx's own reports: an assert fails the
// running test instead of asking on a box, and error logs go to standard
// error instead of a log window.
#pragma once

void ReportWxDiagnosticsToTests();
