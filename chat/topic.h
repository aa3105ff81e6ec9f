#pragma once

// The chat-wide topic. A topic changes only when a TopicChange (or a TopicNotice for the
// user) arrives, the user's own included; each new one is reported.

inline constexpr int kTopicBytes = 2048;
// Composed topics are built in a working text of this size.
inline constexpr int kTopicWorkingBytes = 1024;

extern char TopicBuffer[kTopicBytes];

void InitializeTopic();

// Takes `text` as the topic when `addressee` is the user and the text is new, and tells
// the view.
void ApplyTopic(const char* text, const char* addressee);
// "/tnew": sends argument + " (" + OwnNick + ")" as the new topic.
void SetTopic(const char* argument);
// The user changed the topic's field to `text` (before they send anything that reads it).
void TopicEdited(const char* text);
// "/tadd": sends what the topic's field shows (the last topic, or the user's edit of it) +
// argument + " (" + OwnNick + ")". When that does not fit the working text, the new piece stays
// whole and the old topic is cut from its start, so the newest words survive.
void ExtendTopic(const char* argument);
