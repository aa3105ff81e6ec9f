#pragma once

// What an IrcConnection delivered, kept for a test's main thread to wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/connection.h"

class EventLog;

// A connection as the tests make it: nickname "bridge", user "tessarine", joining #tea,
// delivering to `log`, with `url` (which must parse).
IrcConnectionConfig TestConnectionConfig(const std::string& url, EventLog& log);

class EventLog {
  public:
    // The delivery function for IrcConnectionConfig.
    std::function<void(const IrcEvent*, int)> Sink() {
        return [this](const IrcEvent* events, int count) {
            std::lock_guard<std::mutex> guard(lock_);
            for (int i = 0; i < count; ++i) events_.push_back(events[i]);
            ++batches_;
            changed_.notify_all();
        };
    }

    // Waits up to `millis` for an event after the `from`th that `match` accepts; its index,
    // or -1.
    int WaitFor(const std::function<bool(const IrcEvent&)>& match, int millis, int from = 0) {
        std::unique_lock<std::mutex> guard(lock_);
        int found = -1;
        changed_.wait_for(guard, std::chrono::milliseconds(millis), [&] {
            for (int i = from; i < static_cast<int>(events_.size()); ++i)
                if (match(events_[i])) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    int WaitKind(IrcEventKind kind, int millis, int from = 0) {
        return WaitFor([kind](const IrcEvent& e) { return e.kind == kind; }, millis, from);
    }

    std::vector<IrcEvent> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    IrcEvent At(int i) {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.at(static_cast<std::size_t>(i));
    }
    // Every event, one a line, for a failure's message.
    std::string Shown() {
        std::lock_guard<std::mutex> guard(lock_);
        std::string text;
        for (const IrcEvent& e : events_) {
            text += std::to_string(static_cast<int>(e.kind)) + " " + e.text + " " +
                    std::to_string(e.number) + " " + FormatIrcMessage(e.message) + "\n";
        }
        return text;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<IrcEvent> events_;
    int batches_ = 0;
};

inline IrcConnectionConfig TestConnectionConfig(const std::string& url, EventLog& log) {
    IrcConnectionConfig config;
    std::string error;
    if (!ParseIrcUrl(url, config.url, error)) ADD_FAILURE() << url << ": " << error;
    config.nick = "bridge";
    config.user = "tessarine";
    config.realname = "Tessarine bridge";
    config.channels = {"#tea"};
    config.deliver = log.Sink();
    return config;
}
