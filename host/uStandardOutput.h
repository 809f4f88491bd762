// uStandardOutput: lumivex-host's standard output is one of its outputs.
// Every flush of it goes through here, so the first write that failed (a
// full disk, a closed descriptor) and the system's reason are still known
// when the run ends, even when an earlier flush (before the plug-in's
// process starts) met it.
#pragma once

namespace lumivex::host {

// Flushes what waits for standard output, C++'s stream and C's, and keeps
// the system's reason of the first flush that failed.
void FlushStandardOutput();

// What has become of standard output so far.
struct TStandardOutput {
  bool Failed = false; // a write or flush failed
  int Reason = 0;      // the system's reason (an errno), 0 when it gave none
};
TStandardOutput StandardOutputState();

} // namespace lumivex::host
