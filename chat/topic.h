#pragma once

// The chat-wide topic shown in the TopicView (101). A topic changes only when a
// TopicChange (or a TopicNotice for the user) arrives, the user's own included.

inline constexpr int kTopicBytes = 2048;
// Composed topics are built in a working text of this size.
inline constexpr int kTopicWorkingBytes = 1024;

extern char TopicBuffer[kTopicBytes];

void InitializeTopic();

// Shows `text` as the topic when `addressee` is the user and the text is new. The view's
// whole content is replaced in one unit.
void ApplyTopic(const char* text, const char* addressee);
// "/tnew": sends argument + " (" + OwnNick + ")" as the new topic.
void SetTopic(const char* argument);
// "/tadd": sends what the TopicView shows + argument + " (" + OwnNick + ")". When that does
// not fit the working text, the new piece stays whole and the old topic is cut from its
// start, so the newest words survive.
void ExtendTopic(const char* argument);
