#pragma once

// In a window (desktop or terminal) the transport's failure reports also become transcript
// lines; headless, where standard output is the transcript, they stay on standard error.

// Call on the thread that will run the program and own its windows, before it starts.
void ShowTransportReportsInTranscript();
