#pragma once

// The single entry from the transport into the chat logic.

struct PacketRecord;

// Runs the handler of a received packet, chosen by its type, applying the dispatcher's own
// conditions (OwnMode, Invisible). On the chat's thread only: the transport's dispatch
// function carries each batch of decoded datagrams there (see SetDispatchFunction), one
// batch at a time, in arrival order.
void HandlePacket(const PacketRecord& packet);
// Each of a batch in order.
void HandlePackets(const PacketRecord* packets, int count);
// The packet in the IncomingRecord, as a batch of one.
void RunDispatchedPacket();
