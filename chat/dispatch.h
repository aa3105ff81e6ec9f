#pragma once

// The single entry from the transport into the chat logic.

// Called by the ReceiveThread for every datagram decoded into the IncomingRecord. The
// handling runs on the main thread, as one synchronous message to the MainWindow, so every
// table, list, topic and dialog operation is one unit with respect to the user's own
// actions; it returns when the handler has run.
void DispatchPacket();

// The main window's side of DispatchPacket: selects the handler by the packet's type,
// applying the dispatcher's own conditions (OwnMode, Invisible). Main thread only.
void RunDispatchedPacket();
