// Standard output carries the run's report: the settings line, a line per
// file and the failures. The files are the job, so a report that cannot be
// written (a closed pipe, a full disk) does not stop the run; its first
// failure is kept for the end.
#pragma once

// Sends what has been printed so far, keeping the cause of the first failure.
void flushReport();

// After a last flush: 0 when every line of the report was written, else the
// errno of the first failure.
int reportFailure();
