/*
 * Remembers one thread's id and, in debug builds, aborts when an entry point runs on another.
 */
#include "chat/thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<std::thread::id> ChatThread{};

}  // namespace

void BindChatThread() {
    ChatThread.store(std::this_thread::get_id());
}

#ifndef NDEBUG
void CheckChatThread(const char* entry) {
    const std::thread::id bound = ChatThread.load();
    // A default id means that no thread is bound yet, and then every caller passes.
    if (bound == std::thread::id() || bound == std::this_thread::get_id()) return;
    std::fprintf(stderr, "tessarine: %s called outside the chat's thread\n", entry);
    std::abort();
}
#endif
