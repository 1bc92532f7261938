#pragma once
// The engine's loader library, taken from the program's own folder at run time. The loader is the runtime's
// published entry point: it finds the installed runtime (the machine-wide and per-user installs, the update
// channels, the policy overrides) and starts its browser process, rules that change with the runtime's releases.
// Loading it instead of reimplementing its lookup keeps those rules the runtime's own; loading it by full path,
// not through the library search path, means no other folder can put a library of that name in its place.
// clang-format off
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include <string>

#include "framework/result.h"

namespace fw::wv2 {

inline constexpr const wchar_t* loader_file_name = L"WebView2Loader.dll";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader's environment factory. Errors: "WebView2Loader.dll: not found beside the program (<folder>)",
// "WebView2Loader.dll: cannot be loaded (<reason>)", "WebView2Loader.dll: CreateCoreWebView2EnvironmentWithOptions
// is missing". The library stays loaded for the rest of the process.
Result<CreateEnvironment> load_environment_factory();

// The folder of the running program.
std::wstring program_folder();

}  // namespace fw::wv2
