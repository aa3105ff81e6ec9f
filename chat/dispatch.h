#pragma once

// The single entry from the transport into the chat logic.

// Runs the handler of the packet in the IncomingRecord, chosen by its type, applying the
// dispatcher's own conditions (OwnMode, Invisible). On the chat's thread only: the
// transport's dispatch function carries each decoded datagram there (see SetDispatchFunction)
// and waits until this has run.
void RunDispatchedPacket();
