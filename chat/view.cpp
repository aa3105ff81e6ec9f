#include "chat/view.h"

#include "chat/topic.h"

namespace {

// Shows nothing; the topic it "shows" is the chat's own.
class NoView final : public ChatView {
  public:
    void Line(const char*) override {}
    void UserInserted(std::size_t, const std::string&) override {}
    void UserRemoved(std::size_t) override {}
    void UserChanged(std::size_t, const std::string&) override {}
    void UsersCleared() override {}
    void ConversationsChanged() override {}
    void ConversationOpened(const char*, int32_t) override {}
    void ConversationClosed(const char*, int32_t) override {}
    void ConversationShown(const char*, int32_t) override {}
    void ConversationLine(const char*, int32_t, const char*, const char*, bool) override {}
    void UnreadChanged(const char*, int32_t) override {}
    void TopicChanged(const char*) override {}
    std::string ShownTopic() override { return TopicBuffer; }
    bool ShowMessage(const ReceivedMessage&) override { return false; }
    bool ShowInfoSheet(const InfoSheet&) override { return false; }
    void RefreshInfoSheet(const InfoSheet&) override {}
    void AttentionWanted(const char*) override {}
    void EmphasiseLastLine(const char*, int32_t) override {}
    void TicksWanted(bool) override {}
    void OwnNicknameChanged(const char*) override {}
    void Cleared(const char*, int32_t) override {}
    void QuitWanted() override {}
};

NoView Nothing;
ChatView* Current = &Nothing;

}  // namespace

void SetChatView(ChatView* view) {
    Current = view ? view : &Nothing;
}

ChatView& View() {
    return *Current;
}
