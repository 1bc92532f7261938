// Cookie calls of a window. The engine's calls are asynchronous and must start on the UI thread, so a
// background caller posts the start and waits, with a time-out, for the completion to hand back the answer
// (framework/ui_calls.h). The completions hold only the shared answer, never the window.
#include <string>
#include <thread>

#include "framework/gtk/webview/wkg_cookie_convert.h"
#include "framework/gtk/webview/wkg_engine_helpers.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

WebKitCookieManager* cookie_manager(GtkWebWindow& window) {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(window.web_context()));
}

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// The completion of an engine call that answers only done or an error: `finish` is the engine's finish call.
// `data` is the heap answer handed to the call, freed here.
template <class Finish>
void answer_done(gpointer data, const char* area, Finish finish) {
    std::unique_ptr<AnswerPtr<void>> answer(static_cast<AnswerPtr<void>*>(data));
    guarded(area, [&] {
        GError* error = nullptr;
        if (finish(&error))
            (*answer)->set({});
        else
            (*answer)->set(fail(take_error(error)));
    });
}

struct AddBatch {
    AnswerPtr<CookieApplyReport> answer;
    std::mutex lock;
    int remaining = 0;
    CookieApplyReport report;
};

struct AddOne {
    std::shared_ptr<AddBatch> batch;
    std::string name;
};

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
        if (--batch.remaining == 0) batch.answer->set(batch.report);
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
    auto jar =
        post_and_wait<List, GtkWebWindow>(ui_, reach(), timeout, [](GtkWebWindow& window, AnswerPtr<List> answer) {
            auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<AnswerPtr<List>> answer(static_cast<AnswerPtr<List>*>(data));
                guarded("[cookies] read cookies", [&] {
                    GError* error = nullptr;
                    GList* found =
                        webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                    if (error) return (*answer)->set(fail(take_error(error)));
                    std::unique_ptr<GList, void (*)(GList*)> held(found, [](GList* list) {
                        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                    });
                    List list;
                    for (GList* item = found; item; item = item->next)
                        list.push_back(from_soup_cookie(static_cast<SoupCookie*>(item->data)));
                    (*answer)->set(std::move(list));
                });
            };
            webkit_cookie_manager_get_all_cookies(cookie_manager(window), nullptr, on_done,
                                                  new AnswerPtr<List>(answer));
        });
    if (!jar) return jar;
    return checked_jar(std::move(*jar));
}

Result<> GtkWebWindow::delete_cookie(const Cookie& cookie, Timeout timeout) {
    if (!cookie.domain || cookie.domain->empty()) return fail("the cookie has no domain");
    return post_and_wait<void, GtkWebWindow>(
        ui_, reach(), timeout, [cookie](GtkWebWindow& window, AnswerPtr<void> answer) {
            // The store matches on name, domain and path; the other attributes do not take part.
            SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain->c_str(),
                                               cookie.path.value_or("/").c_str(), -1);
            auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
                answer_done(data, "[cookies] delete cookie", [&](GError** error) {
                    return webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, error);
                });
            };
            webkit_cookie_manager_delete_cookie(cookie_manager(window), soup, nullptr, on_done,
                                                new AnswerPtr<void>(answer));
            soup_cookie_free(soup);
        });
}

Result<CookieApplyReport> GtkWebWindow::add_cookies(const std::vector<Cookie>& cookies, Timeout timeout) {
    using Report = CookieApplyReport;
    return post_and_wait<Report, GtkWebWindow>(
        ui_, reach(), timeout, [cookies](GtkWebWindow& window, AnswerPtr<Report> answer) {
            auto batch = std::make_shared<AddBatch>();
            batch->answer = answer;
            std::vector<std::pair<std::string, SoupCookie*>> ready;
            for (const auto& cookie : cookies) {
                if (cookie.name.empty() || !cookie.domain || cookie.domain->empty()) continue;
                auto soup = to_soup_cookie(cookie);
                if (!soup)
                    batch->report.failures.push_back("AddOrUpdateCookie " + cookie.name + ": " + soup.error());
                else
                    ready.emplace_back(cookie.name, *soup);
            }
            if (ready.empty()) return answer->set(batch->report);
            batch->remaining = int(ready.size());
            for (auto& [name, soup] : ready) {
                webkit_cookie_manager_add_cookie(cookie_manager(window), soup, nullptr, on_cookie_added,
                                                 new AddOne{batch, name});
                soup_cookie_free(soup);
            }
        });
}

Result<> GtkWebWindow::clear_browsing_data(Timeout timeout) {
    return post_and_wait<void, GtkWebWindow>(ui_, reach(), timeout, [](GtkWebWindow& window, AnswerPtr<void> answer) {
        auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
            answer_done(data, "[cookies] clear browsing data", [&](GError** error) {
                return webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error);
            });
        };
        webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(window.web_context()),
                                          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_done, new AnswerPtr<void>(answer));
    });
}

}  // namespace fw::gtk
