// Cookie calls of a window. The engine's calls are asynchronous and must start on the UI thread, so a
// background caller posts the start and waits, with a time-out, for the completion to hand back the answer.
// The completions hold only the shared waiter, never the window.
#include <condition_variable>
#include <string>
#include <thread>

#include "framework/gtk/gtk_window.h"
#include "framework/gtk/wkg_cookie_convert.h"
#include "framework/gtk/wkg_engine_helpers.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Lets a background thread call the engine's asynchronous cookie and website data functions as if
// they were blocking. Each window method hands a start function to run_on_ui, which posts it to
// the UI thread and sleeps on a Waiter. The start function passes the engine a heap-allocated
// owner of that waiter, and the completion takes it back, stores a result or an error and wakes
// the caller. Adding cookies starts one operation per cookie, so a shared batch counts them down
// and answers once.
template <class T>
struct Waiter {
    std::mutex lock;
    std::condition_variable done;
    std::optional<Result<T>> result;

    // The first result wins and later ones are dropped.
    void set(Result<T> value) {
        {
            // The lock covers only the store and is released before the notification, so the woken
            // thread need not wait for it again.
            std::lock_guard guard(lock);
            if (result) return;
            result = std::move(value);
        }
        done.notify_all();
    }
    // Meant for one call per waiter, since the result is moved out. The predicate handles both a
    // spurious wake-up and a result that was set before the wait began.
    Result<T> wait(Window::Timeout timeout) {
        std::unique_lock guard(lock);
        if (!done.wait_for(guard, timeout, [this] { return result.has_value(); }))
            return fail("timed out after " + std::to_string(timeout.count()) + " ms");
        return std::move(*result);
    }
};

// Shared by the sleeping caller and the pending completion: after a time-out the caller lets go,
// and a late completion still has a valid object to write to.
template <class T>
using WaiterPtr = std::shared_ptr<Waiter<T>>;

WebKitCookieManager* cookie_manager(GtkWebWindow& window) {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(window.web_context()));
}

// Takes over the error and frees it, so the caller must not use it afterwards. A null error gives
// "unknown error".
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Posts `start` to the UI thread with the live window and waits for the waiter.
template <class T>
Result<T> run_on_ui(const std::shared_ptr<Host>& host, std::weak_ptr<GtkWebWindow> weak, Window::Timeout timeout,
                    std::function<void(GtkWebWindow&, WaiterPtr<T>)> start) {
    // Waiting here on the UI thread would block the very loop that has to run the start function,
    // and the call could only time out.
    if (host->on_ui_thread()) return fail("called on the UI thread");
    auto waiter = std::make_shared<Waiter<T>>();
    bool posted = host->post([weak, waiter, start = std::move(start)] {
        // The window may go away between the post and this moment, so it is looked up only now.
        // The strong reference lasts just for the start function.
        auto window = weak.lock();
        if (!window || !window->alive()) return waiter->set(fail("window is destroyed"));
        start(*window, waiter);
    });
    // Nothing will run the task and fill the waiter in this case, so return at once and not after
    // the full time-out.
    if (!posted) return fail("the event loop has ended");
    return waiter->wait(timeout);
}

// One add_cookies call's shared state. Each pending AddOne holds a reference, so the batch lives
// until its last completion has run, even if the caller has timed out.
struct AddBatch {
    WaiterPtr<CookieApplyReport> waiter;
    std::mutex lock;
    int remaining = 0;
    CookieApplyReport report;
};

// The data of one engine call: the name is kept so that a failure can say which cookie it
// concerns.
struct AddOne {
    std::shared_ptr<AddBatch> batch;
    std::string name;
};

// Takes ownership of its AddOne first, so it is freed on every way out.
void on_cookie_added(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AddOne> one(static_cast<AddOne*>(data));
    guarded("[cookies] add cookie", [&] {
        GError* error = nullptr;
        bool ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        auto& batch = *one->batch;
        std::lock_guard guard(batch.lock);
        if (ok)
            ++batch.report.applied;
        else
            batch.report.failures.push_back("AddOrUpdateCookie " + one->name + ": " + take_error(error));
        // A failed cookie counts down as well, otherwise the batch would never answer. With three
        // cookies under way the count goes 3, 2, 1, 0 and only the third completion hands over the
        // report.
        if (--batch.remaining == 0) batch.waiter->set(batch.report);
    });
}

// The engine answers an empty jar, not an error, when its network process has gone; so an empty answer is
// trusted only while that process is there. One that is ending (its connection closed, not yet a zombie) gets a
// moment and a second look. Runs on the worker that asked, never on the UI thread.
Result<std::vector<Cookie>> checked_jar(std::vector<Cookie> jar) {
    if (!jar.empty()) {
        locate_network_process();
        return jar;
    }
    constexpr auto ended = "the web engine's network process has ended";
    if (network_process_state() == NetworkProcess::ended) return fail(ended);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (network_process_state() == NetworkProcess::ended) return fail(ended);
    return jar;
}

}  // namespace

Result<std::vector<Cookie>> GtkWebWindow::cookies(Timeout timeout) {
    using List = std::vector<Cookie>;
    auto jar = run_on_ui<List>(host_, weak_from_this(), timeout, [](GtkWebWindow& window, WaiterPtr<List> waiter) {
        auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WaiterPtr<List>> waiter(static_cast<WaiterPtr<List>*>(data));
            guarded("[cookies] read cookies", [&] {
                GError* error = nullptr;
                GList* found =
                    webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (error) return (*waiter)->set(fail(take_error(error)));
                std::unique_ptr<GList, void (*)(GList*)> held(found, [](GList* list) {
                    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                });
                List list;
                for (GList* item = found; item; item = item->next)
                    list.push_back(from_soup_cookie(static_cast<SoupCookie*>(item->data)));
                (*waiter)->set(std::move(list));
            });
        };
        webkit_cookie_manager_get_all_cookies(cookie_manager(window), nullptr, on_done, new WaiterPtr<List>(waiter));
    });
    if (!jar) return jar;
    return checked_jar(std::move(*jar));
}

// No cancellable is passed to the engine, so a time-out ends only the wait: the cookie may still
// be deleted afterwards.
Result<> GtkWebWindow::delete_cookie(const Cookie& cookie, Timeout timeout) {
    if (!cookie.domain || cookie.domain->empty()) return fail("the cookie has no domain");
    return run_on_ui<void>(host_, weak_from_this(), timeout, [cookie](GtkWebWindow& window, WaiterPtr<void> waiter) {
        // The store matches on name, domain and path; the other attributes do not take part.
        SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain->c_str(),
                                           cookie.path.value_or("/").c_str(), -1);
        auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WaiterPtr<void>> waiter(static_cast<WaiterPtr<void>*>(data));
            guarded("[cookies] delete cookie", [&] {
                GError* error = nullptr;
                if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
                    (*waiter)->set({});
                else
                    (*waiter)->set(fail(take_error(error)));
            });
        };
        webkit_cookie_manager_delete_cookie(cookie_manager(window), soup, nullptr, on_done, new WaiterPtr<void>(waiter));
        // The engine call does not take ownership, so the cookie made above is released here.
        soup_cookie_free(soup);
    });
}

Result<CookieApplyReport> GtkWebWindow::add_cookies(const std::vector<Cookie>& cookies, Timeout timeout) {
    using Report = CookieApplyReport;
    // The cookies are captured by value because the caller may time out and destroy its vector
    // before this runs.
    return run_on_ui<Report>(host_, weak_from_this(), timeout, [cookies](GtkWebWindow& window, WaiterPtr<Report> waiter) {
        auto batch = std::make_shared<AddBatch>();
        batch->waiter = waiter;
        std::vector<std::pair<std::string, SoupCookie*>> ready;
        for (const auto& cookie : cookies) {
            // A cookie without a name or domain is skipped silently: it counts neither as applied
            // nor as a failure.
            if (cookie.name.empty() || !cookie.domain || cookie.domain->empty()) continue;
            auto soup = to_soup_cookie(cookie);
            if (!soup)
                batch->report.failures.push_back("AddOrUpdateCookie " + cookie.name + ": " + soup.error());
            else
                ready.emplace_back(cookie.name, *soup);
        }
        // With nothing to start, no completion would ever answer, so the report goes out now with
        // the conversion failures alone.
        if (ready.empty()) return waiter->set(batch->report);
        // Set to the full number before the first call starts, so that no completion can reach
        // zero early. Of four cookies, one nameless and one that fails conversion, two are left
        // and the count is 2.
        batch->remaining = int(ready.size());
        for (auto& [name, soup] : ready) {
            webkit_cookie_manager_add_cookie(cookie_manager(window), soup, nullptr, on_cookie_added,
                                             new AddOne{batch, name});
            soup_cookie_free(soup);
        }
    });
}

// A time-out here does not stop the clearing either.
Result<> GtkWebWindow::clear_browsing_data(Timeout timeout) {
    return run_on_ui<void>(host_, weak_from_this(), timeout, [](GtkWebWindow& window, WaiterPtr<void> waiter) {
        auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WaiterPtr<void>> waiter(static_cast<WaiterPtr<void>*>(data));
            guarded("[cookies] clear browsing data", [&] {
                GError* error = nullptr;
                if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
                    (*waiter)->set({});
                else
                    (*waiter)->set(fail(take_error(error)));
            });
        };
        // A time span of 0 means data of any age, and the type mask covers all website data, not
        // just cookies.
        webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(window.web_context()),
                                          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_done, new WaiterPtr<void>(waiter));
    });
}

}  // namespace fw::gtk
