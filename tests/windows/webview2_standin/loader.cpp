// The loader's entry points, as the product finds them in WebView2Loader.dll.
#include "runtime.h"

#include <WebView2.h>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  return E_NOTIMPL;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
  return E_NOTIMPL;
}
