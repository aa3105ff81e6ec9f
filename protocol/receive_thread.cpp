#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "protocol/codec.h"
#include "protocol/copy_filter.h"
#include "protocol/floodfilter.h"
#include "protocol/interfaces.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/transport.h"
#include "protocol/transport_internal.h"

namespace {

void DispatchNothing(const PacketRecord*, int) {
    ReleaseReceivedBatch();
}

std::atomic<DispatchFunction> Dispatch{&DispatchNothing};

// Reused for every datagram and every batch; kept off the thread's stack. Every datagram is
// decoded into Working, as into one shared record: a field that a packet does not carry
// keeps the last value it had. What decoded is copied into the batch being filled.
unsigned char ReceiveBuffers[kReceiveAtOnce][kReceiveBufferBytes];
Arrival Arrivals[kReceiveAtOnce];
PacketRecord Working;
PacketRecord Batches[kBatchesInFlight][kReceiveBatch];

// How many batches the dispatcher holds. Changed once per batch, never per datagram.
std::mutex OutLock;
std::condition_variable OutChanged;
int Out = 0;

// The record's texts up to their NULs, not the whole 4 KiB: the batches stay cheap to fill
// and to read however wide the fields are.
template <std::size_t N>
void CopyText(const char (&from)[N], char (&to)[N]) {
    std::memcpy(to, from, strnlen(from, N - 1) + 1);
}

void CopyRecord(const PacketRecord& from, PacketRecord& to) {
    to.type = from.type;
    CopyText(from.To, to.To);
    CopyText(from.From, to.From);
    CopyText(from.StatusText, to.StatusText);
    CopyText(from.HostName, to.HostName);
    CopyText(from.UserName, to.UserName);
    CopyText(from.ChannelList, to.ChannelList);
    CopyText(from.SenderAddress, to.SenderAddress);
    CopyText(from.UsedMemory, to.UsedMemory);
    CopyText(from.TotalMemory, to.TotalMemory);
    CopyText(from.Text, to.Text);
    CopyText(from.Channel, to.Channel);
    to.Mode = from.Mode;
    to.Active = from.Active;
    to.Gender = from.Gender;
}

// Waits until a batch is free to fill; false when the thread is to stop instead.
bool AwaitFreeBatch() {
    std::unique_lock<std::mutex> lock(OutLock);
    OutChanged.wait(lock, [] { return Out < kBatchesInFlight || ReceiveStopFlag.load() != 0; });
    return ReceiveStopFlag.load() == 0;
}

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blocks until a datagram may be waiting, someone woke the thread, or a deferred datagram is
// due.
void WaitForTraffic() {
    pollfd fds[2] = {{ChatSocket.load(), POLLIN, 0}, {WakeDescriptor.load(), POLLIN, 0}};
    for (;;) {
        const int64_t due = MillisUntilNextDue();
        // Rounded up, so that the wait does not end just before the time.
        const int ready = poll(fds, 2, due < 0 ? -1 : static_cast<int>(due + 1));
        if (ready == 0) return;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;  // a failed test counts as a datagram waiting
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = read(fds[1].fd, &count, sizeof count);
            return;
        }
        // No socket to wait on: only a wake-up (a new socket, or the stop) can help.
        if (fds[0].revents & POLLNVAL) {
            fds[0].fd = -1;
            continue;
        }
        return;
    }
}

}  // namespace

void SetDispatchFunction(DispatchFunction dispatch) {
    Dispatch.store(dispatch ? dispatch : &DispatchNothing);
}

void ReleaseReceivedBatch() {
    std::lock_guard<std::mutex> lock(OutLock);
    if (Out > 0) --Out;
    OutChanged.notify_one();
}

void WakeBatchWait() {
    std::lock_guard<std::mutex> lock(OutLock);
    OutChanged.notify_one();
}

void ReceiveThread() {
    if (WakeDescriptor.load() < 0) return;  // no socket was ever opened: nothing could stop us
    int next = 0;                           // the batch to fill: the one after the newest out
    while (AwaitFreeBatch()) {
        // Under load every receive finds a datagram and poll() is skipped; an empty queue
        // sends the thread into poll() on the socket and the wake-up descriptor.
        SendDuePackets();
        PacketRecord* batch = Batches[next];
        PacketRecord& record = Working;
        // A batch is taken in well under the copies' window: one look at the clock will do.
        const int64_t now = NowMillis();
        int count = 0;
        // What one call brings never overfills the batch, however many of it pass; fewer
        // than asked for means the system's queue is empty.
        int asked = 0, came = 0;
        do {
            asked = std::min(kReceiveAtOnce, kReceiveBatch - count);
            came = ReceiveWaitingMany(ReceiveBuffers, asked, Arrivals);
            for (int i = 0; i < came; ++i) {
                unsigned char* bytes = ReceiveBuffers[i];
                const Arrival& a = Arrivals[i];
                DottedQuad(a.source, record.SenderAddress);
                // Copies first, so that the FloodFilter compares with what really came last.
                if (ReceivedCopies.IsCopy(record.SenderAddress, IsLocalAddress(a.source), a.path,
                                          bytes, a.length, now))
                    continue;
                if (FloodFilter(record.SenderAddress, bytes, a.length)) continue;
                if (ParsePacket(bytes, a.length, record) != 0) continue;
                CopyRecord(record, batch[count++]);
            }
        } while (came == asked && count < kReceiveBatch);
        if (count == 0) {
            WaitForTraffic();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(OutLock);
            ++Out;
        }
        Dispatch.load()(batch, count);
        next = (next + 1) % kBatchesInFlight;
    }
}
