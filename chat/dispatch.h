#pragma once

// The single entry from the transport into the chat logic.

struct PacketRecord;

// Runs the handler of each received packet of a batch in order, chosen by its type, applying
// the dispatcher's own conditions (OwnMode, Invisible). On the chat's thread only: the
// transport's dispatch function carries each batch of decoded datagrams there (see
// SetDispatchFunction), one batch at a time, in arrival order.
void HandlePackets(const PacketRecord* packets, int count);
// The packet in the IncomingRecord, as a batch of one.
void RunDispatchedPacket();

// One more reader of every packet the chat handled (nullptr: none), called after the chat's
// own handler on the chat's thread: the IRC bridge, which answers and relays for the users it
// stands for (requests and private lines addressed to nicknames that are not the own one).
using PacketTap = void (*)(const PacketRecord& packet);
void SetPacketTap(PacketTap tap);
