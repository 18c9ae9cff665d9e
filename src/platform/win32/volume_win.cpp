// Whether a volume can carry named streams, asked of the scripting
// file-system automation object by late binding.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <optional>
#include <string>

#include "core/names.h"
#include "platform/streams.h"
#include "platform/win32/com_win.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {

namespace {

using win32::ComRef;
using win32::ScopedBstr;
using win32::ScopedExcepInfo;
using win32::ScopedVariant;

// Looks the member up by name on every call, so no type information of the
// object is needed; result receives what the member returned.
bool InvokeByName(IDispatch* object, const wchar_t* name, WORD kind, VARIANTARG* args, UINT argCount,
                  ScopedVariant& result) {
    std::wstring member(name);  // GetIDsOfNames wants writable name strings
    LPOLESTR names[] = {member.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        return false;
    }
    DISPPARAMS params{};
    params.rgvarg = args;
    params.cArgs = argCount;
    ScopedExcepInfo exception;  // a failing member leaves its description here
    UINT badArgument = 0;
    const HRESULT hr =
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result.put(), exception.get(), &badArgument);
    return SUCCEEDED(hr);
}

bool FileSystemIsNtfs(const std::string& path) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"Scripting.FileSystemObject", &clsid))) {
        return false;
    }
    // A fresh object for every question; CO_E_NOTINITIALIZED (no COM on this
    // thread) is one more failure that means "no".
    ComRef<IDispatch> fso;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                fso.putVoid())) ||
        !fso) {
        return false;
    }

    const std::optional<std::wstring> widePath = win32::Utf8ToWide(path);
    if (!widePath) {
        return false;
    }
    ScopedBstr pathText;
    pathText.reset(SysAllocStringLen(widePath->c_str(), static_cast<UINT>(widePath->size())));
    if (pathText.get() == nullptr) {
        return false;
    }
    // Passed by reference: the VARIANT only points at the BSTR that
    // pathText owns, so it is not cleared itself.
    VARIANTARG pathArgument;
    VariantInit(&pathArgument);
    pathArgument.vt = VT_BYREF | VT_BSTR;
    pathArgument.pbstrVal = pathText.address();

    ScopedVariant driveName;
    if (!InvokeByName(fso.get(), L"GetDriveName", DISPATCH_METHOD, &pathArgument, 1, driveName)) {
        return false;
    }

    ScopedVariant drive;
    if (!InvokeByName(fso.get(), L"GetDrive", DISPATCH_METHOD, driveName.get(), 1, drive)) {
        return false;
    }
    if (drive.value().vt != VT_DISPATCH || drive.value().pdispVal == nullptr) {
        return false;
    }

    // A drive that is not ready fails here, with an automation exception.
    ScopedVariant fileSystem;
    if (!InvokeByName(drive.value().pdispVal, L"FileSystem", DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0,
                      fileSystem)) {
        return false;
    }
    ScopedVariant fileSystemText;
    if (FAILED(VariantChangeType(fileSystemText.get(), fileSystem.get(), 0, VT_BSTR))) {
        return false;
    }
    const BSTR text = fileSystemText.value().bstrVal;
    const std::wstring_view wide(text != nullptr ? text : L"", SysStringLen(text));
    const std::optional<std::string> name = win32::WideToUtf8(wide);
    return name && core::NamesEqual(*name, "NTFS");
}

}  // namespace

bool VolumeHoldsNamedStreams(const std::string& path) {
    try {
        return FileSystemIsNtfs(path);
    } catch (...) {
        // Running out of memory while asking is one more way of not knowing.
        return false;
    }
}

}  // namespace quorvent::platform
