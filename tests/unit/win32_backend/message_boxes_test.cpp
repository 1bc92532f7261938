// Information boxes under Wine: queued on the UI thread, one open at a time, in order, dismissed by the test as
// a user would (the OK button).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/win32/services/win32_message_boxes.h"
#include "framework/win32/window/win32_message_loop.h"

namespace {

struct Seen {
    std::wstring title, body;
    int open_at_once = 0;
};

std::vector<HWND> open_boxes() {
    std::vector<HWND> boxes;
    for (HWND found = nullptr; (found = ::FindWindowExW(nullptr, found, L"#32770", nullptr));) {
        if (::IsWindowVisible(found)) boxes.push_back(found);
    }
    return boxes;
}

std::wstring text_of(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

TEST(Win32MessageBoxes, QueuedBoxesOpenOneAfterAnotherAndInfoNeverWaits) {
    auto loop = fw::win32::MessageLoop::create(L"NimboTestBoxes", {});
    ASSERT_TRUE(loop) << loop.error();
    auto& ui = **loop;
    auto boxes = fw::win32::make_message_boxes([&](std::function<void()> task) { return ui.post(std::move(task)); });

    std::atomic<bool> asked = false;
    std::thread asker([&] {
        boxes->info("First", "One \xe2\x80\x94 saved");  // an em dash: UTF-8 in, the same text on screen
        asked = true;                                    // came back before any box was dismissed
    });

    std::vector<Seen> seen;
    std::atomic<bool> returned_before_dismissal = false;
    std::thread user([&] {
        const ULONGLONG deadline = ::GetTickCount64() + 60000;
        while (seen.size() < 3 && ::GetTickCount64() < deadline) {
            auto open = open_boxes();
            if (open.empty()) {
                if (seen.size() == 2) break;
                ::Sleep(20);
                continue;
            }
            if (seen.empty()) {
                returned_before_dismissal = asked.load();
                // Asked for while the first is open (a download finishing meanwhile): it must wait its turn.
                boxes->info("Second", "Two");
            }
            ::Sleep(300);  // a moment for a wrongly stacked second box to appear
            open = open_boxes();
            HWND box = open.front();
            for (HWND candidate : open)
                if (text_of(candidate) == L"First") box = candidate;
            seen.push_back({text_of(box), text_of(::GetDlgItem(box, 0xFFFF)), static_cast<int>(open.size())});
            ::SendMessageW(box, WM_COMMAND, IDOK, 0);
            while (::IsWindow(box) && ::GetTickCount64() < deadline) ::Sleep(10);
        }
        ui.post([&] { ui.quit(0); });
    });
    EXPECT_EQ(ui.run(), 0);
    asker.join();
    user.join();

    EXPECT_TRUE(returned_before_dismissal);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, L"First");
    EXPECT_EQ(seen[0].body, L"One \u2014 saved");
    EXPECT_EQ(seen[1].title, L"Second");
    EXPECT_EQ(seen[1].body, L"Two");
    EXPECT_EQ(seen[0].open_at_once, 1);
    EXPECT_EQ(seen[1].open_at_once, 1);
}

TEST(Win32MessageBoxes, ABoxAskedForAfterTheLoopEndedIsDroppedQuietly) {
    auto loop = fw::win32::MessageLoop::create(L"NimboTestBoxesEnded", {});
    ASSERT_TRUE(loop) << loop.error();
    auto& ui = **loop;
    ui.post([&] { ui.quit(0); });
    ui.run();
    auto boxes = fw::win32::make_message_boxes([&](std::function<void()> task) { return ui.post(std::move(task)); });
    boxes->info("Late", "never shown");
    EXPECT_TRUE(open_boxes().empty());
}

}  // namespace
