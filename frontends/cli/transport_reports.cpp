#include "frontends/cli/transport_reports.h"

#include <thread>

#include "protocol/transport.h"
#include "ui/transcript.h"
#include "ui/windows.h"

namespace {

std::thread::id WindowThread;

// Only the thread that owns the windows writes here. A report comes with the SendLock held:
// another thread that waited for the main thread's window then might wait for ever on a main
// thread that waits for the lock. Such a report stays on standard error.
void ToTranscript(const char* line) {
    if (std::this_thread::get_id() != WindowThread || Transcript == NULLHANDLE) return;
    AppendTranscript(line);
}

}  // namespace

void ShowTransportReportsInTranscript() {
    WindowThread = std::this_thread::get_id();
    SetTransportReportSink(ToTranscript);
}
