#include "service_base/user_action_gates.h"

#include "service_base/main_window.h"

namespace svc {

namespace {

bool admit(const fw::App& app, UserActionGate& gate) {
    auto window = app.window(main_window_label);
    // Without the main window nobody's input is known: the rules for a backend that cannot see it apply.
    fw::UserInput input = window ? window->user_input() : fw::UserInput{};
    std::lock_guard guard(gate.lock);
    return gate.budget.admit(input, gate.now());
}

}  // namespace

template <class Gate>
bool admit_page_use(const fw::App& app) {
    auto gate = app.try_state<Gate>();
    return gate && admit(app, *gate);
}

template bool admit_page_use<BrowserHandoffs>(const fw::App& app);
template bool admit_page_use<DownloadStarts>(const fw::App& app);

}  // namespace svc
