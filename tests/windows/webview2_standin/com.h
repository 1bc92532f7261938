// The COM plumbing the stand-in's objects share: reference counting that the DLL can report, interface lookup,
// a small owning pointer, event handler lists with tokens, and deferrals.
#pragma once

#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "runtime.h"

namespace standin {

// An object implementing `Interface` and the interfaces it derives from, all answered with the same pointer.
template <typename Interface>
class Object : public Interface {
public:
    Object() { ++live_objects; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { --live_objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || implements(iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual bool implements(REFIID iid) const = 0;
    static bool one_of(REFIID iid, std::initializer_list<const IID*> iids) {
        for (const IID* known : iids)
            if (iid == *known) return true;
        return false;
    }

private:
    std::atomic<ULONG> references_{1};
};

// An owned reference (one Release at the end).
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already holds.
    static Ref adopt(T* pointer) {
        Ref ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Adds a reference of its own.
    static Ref share(T* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }
    Ref(const Ref& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~Ref() {
        if (pointer_) pointer_->Release();
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Hands a new reference out through an out parameter.
    HRESULT copy_to(T** out) const {
        if (!out) return E_POINTER;
        *out = pointer_;
        if (pointer_) pointer_->AddRef();
        return S_OK;
    }

private:
    T* pointer_ = nullptr;
};

// Makes an object with its first reference owned by the returned Ref.
template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// Handlers of one event. Each holds a reference until removed or the list is cleared, as the runtime does.
template <typename Handler>
class Event {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        STANDIN_THREAD_ONLY();
        if (!handler || !token) return E_INVALIDARG;
        token->value = next_token();
        handlers_.push_back({token->value, Ref<Handler>::share(handler)});
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        STANDIN_THREAD_ONLY();
        // Removing a token that is unknown or already removed is not an error for the runtime.
        std::erase_if(handlers_, [&](const auto& entry) { return entry.token == token.value; });
        return S_OK;
    }
    // Calls every handler registered now; a handler may add or remove handlers meanwhile.
    template <typename Sender, typename Args>
    void fire(Sender* sender, Args* args) {
        auto current = handlers_;
        for (auto& entry : current) {
            bool still_registered = std::any_of(handlers_.begin(), handlers_.end(), [&](const auto& registered) {
                return registered.token == entry.token;
            });
            if (still_registered) entry.handler->Invoke(sender, args);
        }
    }
    void clear() { handlers_.clear(); }
    size_t size() const { return handlers_.size(); }

private:
    struct Entry {
        std::int64_t token;
        Ref<Handler> handler;
    };
    static std::int64_t next_token() {
        static std::int64_t last = 0;
        return ++last;
    }
    std::vector<Entry> handlers_;
};

// What an event with deferrals waits for: every deferral taken during the event completed, then `then` runs.
class DeferralGate {
public:
    explicit DeferralGate(std::function<void()> then) : then_(std::move(then)) {}
    void take() { ++outstanding_; }
    void complete() {
        if (--outstanding_ == 0 && dispatched_) run();
    }
    // The handlers have returned; without an outstanding deferral the event goes on now.
    void dispatched() {
        dispatched_ = true;
        if (outstanding_ == 0) run();
    }

private:
    void run() {
        if (auto then = std::exchange(then_, nullptr)) then();
    }
    std::function<void()> then_;
    int outstanding_ = 0;
    bool dispatched_ = false;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<DeferralGate> gate) : gate_(std::move(gate)) { gate_->take(); }
    HRESULT STDMETHODCALLTYPE Complete() override {
        STANDIN_THREAD_ONLY();
        if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        completed_ = true;
        // The event goes on from the message loop, as after the runtime's own deferral completes.
        post([gate = gate_] { gate->complete(); });
        return S_OK;
    }
    ~Deferral() override {
        // The event stays held, as in the runtime; logged so a test sees why nothing followed.
        if (!completed_) log("Deferral released without Complete");
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2Deferral; }

private:
    std::shared_ptr<DeferralGate> gate_;
    bool completed_ = false;
};

inline HRESULT new_deferral(const std::shared_ptr<DeferralGate>& gate, ICoreWebView2Deferral** out) {
    STANDIN_THREAD_ONLY();
    if (!out) return E_POINTER;
    *out = new Deferral(gate);
    return S_OK;
}

template <typename T>
HRESULT put_out(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace standin
