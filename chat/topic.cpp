#include "chat/topic.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "protocol/senders.h"

char TopicBuffer[kTopicBytes];

namespace {

// What the topic's field shows: the last topic, or what the user has made of it since.
std::string Shown;

// The piece a composer adds: the argument and the composer's nickname. When even that does
// not fit, the argument's end goes and the nickname stays.
void NewPiece(const char* argument, char (&piece)[kTopicWorkingBytes]) {
    char suffix[kTopicWorkingBytes];
    const int suffix_length = std::snprintf(suffix, sizeof suffix, " (%s)", OwnNick);
    const std::size_t room = sizeof piece - 1 - static_cast<std::size_t>(suffix_length);
    std::size_t length = std::strlen(argument);
    if (length > room) length = room;
    std::memcpy(piece, argument, length);
    std::memcpy(piece + length, suffix, static_cast<std::size_t>(suffix_length) + 1);
}

}  // namespace

void InitializeTopic() {
    std::memset(TopicBuffer, 0, sizeof TopicBuffer);
    Shown.clear();
}

void ApplyTopic(const char* text, const char* addressee) {
    if (std::strcmp(addressee, OwnNick) != 0) return;
    if (std::strcmp(text, TopicBuffer) == 0) return;
    std::memset(TopicBuffer, 0, sizeof TopicBuffer);
    std::strncpy(TopicBuffer, text, sizeof TopicBuffer - 1);
    Shown = TopicBuffer;
    Report(event::Topic{TopicBuffer});
}

void TopicEdited(const char* text) {
    AssertChatThread();
    Shown = text;
}

void SetTopic(const char* argument) {
    char working[kTopicWorkingBytes] = {};
    NewPiece(argument, working);
    SendTopicChange(working);
}

void ExtendTopic(const char* argument) {
    char piece[kTopicWorkingBytes];
    NewPiece(argument, piece);

    // What the field shows may be longer than the working text (a received topic has up to
    // 2047 characters, and the user may type into the field).
    const std::string& shown = Shown;

    const std::size_t piece_length = std::strlen(piece);
    const std::size_t shown_length = std::strlen(shown.c_str());
    const std::size_t room = kTopicWorkingBytes - 1 - piece_length;
    const char* kept = shown.c_str() + (shown_length > room ? shown_length - room : 0);

    char working[kTopicWorkingBytes] = {};
    std::memcpy(working, kept, std::strlen(kept));
    std::memcpy(working + std::strlen(kept), piece, piece_length + 1);
    SendTopicChange(working);
}
