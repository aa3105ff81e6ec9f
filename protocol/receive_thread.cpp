#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "protocol/codec.h"
#include "protocol/copy_filter.h"
#include "protocol/floodfilter.h"
#include "protocol/local_address.h"
#include "protocol/packet.h"
#include "protocol/transport.h"
#include "protocol/transport_internal.h"

namespace {

void DispatchNothing(const PacketRecord*, int) {}

std::atomic<DispatchFunction> Dispatch{&DispatchNothing};

// Reused for every datagram and every batch; kept off the thread's stack.
unsigned char ReceiveBuffer[kReceiveBufferBytes];
PacketRecord Batch[kReceiveBatch];

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blocks until a datagram may be waiting or someone woke the thread.
void WaitForTraffic() {
    pollfd fds[2] = {{ChatSocket.load(), POLLIN, 0}, {WakeDescriptor.load(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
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

void ReceiveThread() {
    if (WakeDescriptor.load() < 0) return;  // no socket was ever opened: nothing could stop us
    while (ReceiveStopFlag.load() == 0) {
        // Under load every receive finds a datagram and poll() is skipped; an empty queue
        // sends the thread into poll() on the socket and the wake-up descriptor.
        // A datagram is decoded over what the one before left, as into one shared record:
        // a field that a packet does not carry keeps the last value it had.
        int count = 0;
        while (count < kReceiveBatch) {
            PacketRecord& record = Batch[count];
            const int length = ReceiveFrom(ReceiveBuffer, sizeof ReceiveBuffer,
                                           record.SenderAddress, MSG_DONTWAIT);
            if (length < 0) break;
            // Copies first, so that the FloodFilter compares with what really came last.
            if (ReceivedCopies.IsCopy(record.SenderAddress, IsLocalAddress(record.SenderAddress),
                                      ReceiveBuffer, length, NowMillis()))
                continue;
            if (FloodFilter(record.SenderAddress, ReceiveBuffer, length)) continue;
            if (ParsePacket(ReceiveBuffer, length, record) != 0) continue;
            if (++count < kReceiveBatch) Batch[count] = record;
        }
        if (count == 0) {
            WaitForTraffic();
            continue;
        }
        Dispatch.load()(Batch, count);
        const int last = count < kReceiveBatch ? count : count - 1;
        if (last != 0) Batch[0] = Batch[last];
    }
}
