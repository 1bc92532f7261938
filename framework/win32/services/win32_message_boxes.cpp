#include "framework/win32/services/win32_message_boxes.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <utility>

#include "framework/win32/system/win32_text.h"

namespace fw::win32 {

namespace {

struct Box {
    std::wstring title, body;
};

class Win32MessageBoxes final : public MessageBoxes, public std::enable_shared_from_this<Win32MessageBoxes> {
public:
    explicit Win32MessageBoxes(std::function<bool(std::function<void()>)> post) : post_(std::move(post)) {}

    void info(const std::string& title, const std::string& body) override {
        Box box{widen(title), widen(body)};
        auto self = shared_from_this();
        bool posted = post_([self, box = std::move(box)]() mutable {
            self->waiting_.push_back(std::move(box));
            self->show_waiting();
        });
        if (!posted)
            std::fprintf(stderr, "[win32] message box \"%s\" not shown: the program is ending\n", title.c_str());
    }

private:
    // UI thread. A box's own modal loop runs posted tasks too; those only queue behind the open box, and this
    // loop shows them once it is dismissed.
    void show_waiting() {
        if (showing_) return;
        showing_ = true;
        while (!waiting_.empty()) {
            Box box = std::move(waiting_.front());
            waiting_.pop_front();
            ::MessageBoxW(nullptr, box.body.c_str(), box.title.c_str(), MB_OK | MB_ICONINFORMATION);
        }
        showing_ = false;
    }

    std::function<bool(std::function<void()>)> post_;
    std::deque<Box> waiting_;
    bool showing_ = false;
};

}  // namespace

std::shared_ptr<MessageBoxes> make_message_boxes(std::function<bool(std::function<void()>)> post) {
    return std::make_shared<Win32MessageBoxes>(std::move(post));
}

}  // namespace fw::win32
