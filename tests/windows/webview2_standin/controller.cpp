// The controller: the web view's place in the parent window (bounds, visibility, zoom, scale, background) and its
// end (Close). Changes are logged so a test can check what the backend set.
#include "controller.h"

#include <cstdio>
#include <string>

#include "keys.h"
#include "drive.h"
#include "webview.h"

namespace standin {
namespace {

// Keeps the host-side settings of a web view in plain fields and logs each accepted setter call.
// make_controller creates a Controller, which makes and holds its WebView. Getters and setters
// first ask refuse(), which turns them away once the controller or its view is closed; setters
// then check the argument before they store and log it, so a refused call changes nothing. Close()
// and the destructor both unregister the accelerator event and close the view. Doubles are logged
// through number(), which writes 1.0 as "1" and 1.25 as "1.25".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Makes the add and remove methods of one event and the member that holds its handlers:
// ZoomFactorChanged gives add_ZoomFactorChanged, remove_ZoomFactorChanged and ZoomFactorChanged_.
// Adding goes through refuse(), removing does not, so a handler can still be taken off after
// Close(). The macro ends in a private section, so the class has to say public: again after the
// last use.
#define STANDIN_CONTROLLER_EVENT(Name, Handler)                                                                      \
public:                                                                                                              \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {                 \
        if (HRESULT refused = refuse("add_" #Name); FAILED(refused)) return refused;                                 \
        return Name##_.add(handler, token);                                                                          \
    }                                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return Name##_.remove(token); } \
                                                                                                                     \
private:                                                                                                             \
    Event<Handler> Name##_;

class Controller final : public Object<ICoreWebView2Controller4> {
    // Only AcceleratorKeyPressed_ is handed out, by the constructor; nothing in this class fires
    // the other events.
    STANDIN_CONTROLLER_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    STANDIN_CONTROLLER_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    STANDIN_CONTROLLER_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
    STANDIN_CONTROLLER_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
    STANDIN_CONTROLLER_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    STANDIN_CONTROLLER_EVENT(RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler)

public:
    Controller(ICoreWebView2Environment* environment, HWND parent)
        : parent_(parent), web_view_(make<WebView>(environment)) {
        // Hands out the address of a member, so the registration must not outlive this object.
        // Calling again with null pointers withdraws it.
        track_accelerator_event(this, web_view_.get(), &AcceleratorKeyPressed_);
    }
    // Covers a controller that is released without Close(). After a Close() both steps run a
    // second time, so both have to tolerate repetition.
    ~Controller() override {
        track_accelerator_event(this, nullptr, nullptr);
        web_view_->close();
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        if (HRESULT refused = refuse("get_IsVisible"); FAILED(refused)) return refused;
        return put_out(visible, visible_);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (HRESULT refused = refuse("put_IsVisible"); FAILED(refused)) return refused;
        visible_ = visible ? TRUE : FALSE;
        log(std::string("put_IsVisible ") + (visible_ ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        if (HRESULT refused = refuse("get_Bounds"); FAILED(refused)) return refused;
        return put_out(bounds, bounds_);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        if (HRESULT refused = refuse("put_Bounds"); FAILED(refused)) return refused;
        // Only inverted rectangles are refused. Equal edges pass, so 10 10 10 10 is a valid, empty
        // area.
        if (bounds.right < bounds.left || bounds.bottom < bounds.top) return E_INVALIDARG;
        bounds_ = bounds;
        // Only the size is sent on: bounds of 100 50 900 650 go out as width 800 and height 600.
        if (drive::active())
            drive::send({{"op", "bounds"}, {"width", bounds.right - bounds.left}, {"height", bounds.bottom - bounds.top}});
        log("put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
            std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        if (HRESULT refused = refuse("get_ZoomFactor"); FAILED(refused)) return refused;
        return put_out(zoom, zoom_);
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        if (HRESULT refused = refuse("put_ZoomFactor"); FAILED(refused)) return refused;
        // Written as a negated comparison so that NaN is refused as well; zoom <= 0 would be false
        // for NaN and let it through.
        if (!(zoom > 0)) return E_INVALIDARG;
        zoom_ = zoom;
        log("put_ZoomFactor " + number(zoom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
        if (HRESULT refused = refuse("SetBoundsAndZoomFactor"); FAILED(refused)) return refused;
        // Both arguments are checked before either is stored, so a bad zoom leaves the old bounds
        // in place.
        if (bounds.right < bounds.left || bounds.bottom < bounds.top || !(zoom > 0)) return E_INVALIDARG;
        bounds_ = bounds;
        zoom_ = zoom;
        log("SetBoundsAndZoomFactor " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
            std::to_string(bounds.right) + " " + std::to_string(bounds.bottom) + " " + number(zoom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (HRESULT refused = refuse("MoveFocus"); FAILED(refused)) return refused;
        // The reasons are consecutive (programmatic 0, next 1, previous 2), so a range check
        // covers them.
        if (reason < COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC || reason > COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS)
            return E_INVALIDARG;
        log("MoveFocus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        if (HRESULT refused = refuse("get_ParentWindow"); FAILED(refused)) return refused;
        return put_out(parent, parent_);
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        if (HRESULT refused = refuse("put_ParentWindow"); FAILED(refused)) return refused;
        // Null is accepted and leaves the controller without a parent; any other handle must
        // belong to an existing window.
        if (parent && !IsWindow(parent)) return E_INVALIDARG;
        parent_ = parent;
        log("put_ParentWindow");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        if (HRESULT refused = refuse("NotifyParentWindowPositionChanged"); FAILED(refused)) return refused;
        log("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    // Uses the guard directly, because refuse() would answer a second Close() with an error,
    // whereas a repeated Close() succeeds here and does nothing.
    HRESULT STDMETHODCALLTYPE Close() override {
        STANDIN_GUARD("Close");
        if (closed_) return S_OK;
        // Set before the view closes, so a call that comes back into the controller during closing
        // is already refused.
        closed_ = true;
        track_accelerator_event(this, nullptr, nullptr);
        web_view_->close();
        return S_OK;
    }
    // The added reference belongs to the caller and may outlive the controller. The view is then
    // closed but not yet freed.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        if (HRESULT refused = refuse("get_CoreWebView2"); FAILED(refused)) return refused;
        if (!web_view) return E_POINTER;
        *web_view = web_view_.get();
        web_view_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
        if (HRESULT refused = refuse("get_DefaultBackgroundColor"); FAILED(refused)) return refused;
        return put_out(color, background_);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
        if (HRESULT refused = refuse("put_DefaultBackgroundColor"); FAILED(refused)) return refused;
        // The runtime draws either opaque or fully transparent backgrounds only.
        if (color.A != 0 && color.A != 255) return E_INVALIDARG;
        background_ = color;
        // Logged with alpha first, so opaque red reads "255 255 0 0".
        log("put_DefaultBackgroundColor " + std::to_string(color.A) + " " + std::to_string(color.R) + " " +
            std::to_string(color.G) + " " + std::to_string(color.B));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
        if (HRESULT refused = refuse("get_RasterizationScale"); FAILED(refused)) return refused;
        return put_out(scale, scale_);
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
        if (HRESULT refused = refuse("put_RasterizationScale"); FAILED(refused)) return refused;
        if (!(scale > 0)) return E_INVALIDARG;
        // Zoom and scale are independent: setting one adjusts neither the other nor the stored
        // bounds.
        scale_ = scale;
        log("put_RasterizationScale " + number(scale));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override {
        if (HRESULT refused = refuse("get_ShouldDetectMonitorScaleChanges"); FAILED(refused)) return refused;
        return put_out(value, detect_scale_);
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override {
        if (HRESULT refused = refuse("put_ShouldDetectMonitorScaleChanges"); FAILED(refused)) return refused;
        detect_scale_ = value ? TRUE : FALSE;
        log(std::string("put_ShouldDetectMonitorScaleChanges ") + (value ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) override {
        if (HRESULT refused = refuse("get_BoundsMode"); FAILED(refused)) return refused;
        return put_out(mode, bounds_mode_);
    }
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override {
        if (HRESULT refused = refuse("put_BoundsMode"); FAILED(refused)) return refused;
        if (mode != COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS && mode != COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE)
            return E_INVALIDARG;
        // Only the mode is recorded; bounds_ is not converted to the new unit.
        bounds_mode_ = mode;
        log("put_BoundsMode " + std::to_string(static_cast<int>(mode)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override {
        if (HRESULT refused = refuse("get_AllowExternalDrop"); FAILED(refused)) return refused;
        return put_out(value, external_drop_);
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
        if (HRESULT refused = refuse("put_AllowExternalDrop"); FAILED(refused)) return refused;
        external_drop_ = value ? TRUE : FALSE;
        log(std::string("put_AllowExternalDrop ") + (value ? "1" : "0"));
        return S_OK;
    }

protected:
    // Each controller interface derives from the one before it, so the one object can answer for
    // all four ids.
    bool implements(REFIID iid) const override {
        return one_of(iid, {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
                            &IID_ICoreWebView2Controller4});
    }

private:
    // Returns the failure to pass on, or S_OK to carry on. Callers ask before they look at their
    // arguments, so on a closed controller even a null out pointer gets the invalid-state error
    // and not E_POINTER.
    HRESULT refuse(std::string_view step) const {
        STANDIN_GUARD(step);
        // A web view closed under it (its browser process exited) closes the controller with it.
        if (closed_ || web_view_->closed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return S_OK;
    }

    HWND parent_;
    // Kept until the controller is destroyed, even after Close(), so refuse() can ask it for its
    // state without a null check.
    Ref<WebView> web_view_;
    // Set only by Close(); a view that closed by itself is noticed through web_view_->closed().
    bool closed_ = false;
    BOOL visible_ = TRUE;
    RECT bounds_{};
    double zoom_ = 1.0;
    double scale_ = 1.0;
    BOOL detect_scale_ = TRUE;
    BOOL external_drop_ = TRUE;
    COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

}  // namespace

Ref<ICoreWebView2Controller4> make_controller(ICoreWebView2Environment* environment, HWND parent) {
    // adopt takes over the reference the new object starts with. One more on top would never be
    // released.
    return Ref<ICoreWebView2Controller4>::adopt(new Controller(environment, parent));
}

}  // namespace standin
