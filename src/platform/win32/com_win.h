// Small owners of COM references (interface pointers, VARIANTs, BSTRs) so
// that every one is released on every path out of a late-bound call chain.
#pragma once

#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

namespace quorvent::platform::win32 {

// Holds one reference to an interface and releases it.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }

    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* get() const { return ptr_; }
    Interface* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // For out-parameters of creation calls: drops what was held first.
    void** putVoid() {
        reset();
        return reinterpret_cast<void**>(&ptr_);
    }

    void reset() {
        if (ptr_ != nullptr) {
            ptr_->Release();  // the count it returns is only for debugging
            ptr_ = nullptr;
        }
    }

private:
    Interface* ptr_ = nullptr;
};

// Owns one BSTR.
class ScopedBstr {
public:
    ScopedBstr() = default;
    ~ScopedBstr() { SysFreeString(bstr_); }

    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR get() const { return bstr_; }
    // The address of the owned BSTR, for an argument passed by reference:
    // the callee may replace it, and the replacement is then ours to free.
    BSTR* address() { return &bstr_; }

    void reset(BSTR bstr) {
        SysFreeString(bstr_);
        bstr_ = bstr;
    }

private:
    BSTR bstr_ = nullptr;
};

// Owns one VARIANT and whatever it holds (a BSTR, an interface reference).
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&v_); }
    ~ScopedVariant() { clear(); }

    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &v_; }
    const VARIANT& value() const { return v_; }

    // For out-parameters: releases the old content first.
    VARIANT* put() {
        clear();
        return &v_;
    }

    void clear() {
        // VariantClear fails only for a VARIANT it does not understand; the
        // slot is reset either way so that nothing is released twice.
        (void)VariantClear(&v_);
        VariantInit(&v_);
    }

private:
    VARIANT v_;
};

// Owns the strings an automation object may leave in an EXCEPINFO.
class ScopedExcepInfo {
public:
    ScopedExcepInfo() { ZeroMemory(&info_, sizeof info_); }
    ~ScopedExcepInfo() {
        SysFreeString(info_.bstrSource);
        SysFreeString(info_.bstrDescription);
        SysFreeString(info_.bstrHelpFile);
    }

    ScopedExcepInfo(const ScopedExcepInfo&) = delete;
    ScopedExcepInfo& operator=(const ScopedExcepInfo&) = delete;

    EXCEPINFO* get() { return &info_; }

private:
    EXCEPINFO info_;
};

}  // namespace quorvent::platform::win32
