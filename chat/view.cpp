#include "chat/view.h"

namespace {

// Shows nothing.
class NoView final : public ChatView {
  public:
    void Report(const ChatEvent&) override {}
    bool ShowMessage(const ReceivedMessage&) override { return false; }
    bool ShowInfoSheet(const InfoSheet&) override { return false; }
    void RefreshInfoSheet(const InfoSheet&) override {}
    void TicksWanted(bool) override {}
    void Cleared(const char*, int32_t) override {}
    void QuitWanted() override {}
};

NoView Nothing;
// Never null, so View() can dereference it unchecked. The view is not owned: it must outlive its
// use here.
ChatView* Current = &Nothing;

}  // namespace

void SetChatView(ChatView* view) {
    Current = view ? view : &Nothing;
}

ChatView& View() {
    return *Current;
}
