#pragma once

// The chat runs on one thread, the program's main thread: its state has no locks. Every
// entry point checks that in debug builds.

// From now on the calling thread is the chat's (at start-up, and in each test).
void BindChatThread();

#ifdef NDEBUG
inline void AssertChatThread() {}
#else
// Aborts, naming the entry point, when called on any other thread than the bound one.
#define AssertChatThread() CheckChatThread(__func__)
void CheckChatThread(const char* entry);
#endif
