#pragma once
// Owners for the Windows handles, keys and allocations the program uses.
// Each holder closes what it owns exactly once, in scope.

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace winutil {

// A move-only owner of one handle-like value. Traits give the invalid value
// and the function that releases a valid one.
template <class Traits>
class UniqueHandle {
public:
    using value_type = typename Traits::value_type;

    UniqueHandle() noexcept : value_(Traits::invalid()) {}
    explicit UniqueHandle(value_type value) noexcept : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    value_type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return Traits::valid(value_); }

    value_type release() noexcept {
        return std::exchange(value_, Traits::invalid());
    }
    void reset(value_type value = Traits::invalid()) noexcept {
        value_type old = std::exchange(value_, value);
        if (Traits::valid(old)) Traits::close(old);
    }
    // For out-parameters of creation calls: releases what is held first.
    value_type* put() noexcept {
        reset();
        return &value_;
    }

private:
    value_type value_;
};

namespace traits {

// Kernel objects whose "no handle" is null (mutexes, processes, threads...).
struct KernelHandle {
    using value_type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};

// Files opened by CreateFileW, whose "no handle" is INVALID_HANDLE_VALUE.
struct FileHandle {
    using value_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};

struct FindHandle {
    using value_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::FindClose(h); }
};

struct RegKey {
    using value_type = HKEY;
    static HKEY invalid() noexcept { return nullptr; }
    static bool valid(HKEY k) noexcept { return k != nullptr; }
    static void close(HKEY k) noexcept { ::RegCloseKey(k); }
};

template <class T>
struct LocalMemory {
    using value_type = T*;
    static T* invalid() noexcept { return nullptr; }
    static bool valid(T* p) noexcept { return p != nullptr; }
    static void close(T* p) noexcept { ::LocalFree(p); }
};

template <class T>
struct CoTaskMemory {
    using value_type = T*;
    static T* invalid() noexcept { return nullptr; }
    static bool valid(T* p) noexcept { return p != nullptr; }
    static void close(T* p) noexcept { ::CoTaskMemFree(p); }
};

// SIDs made by AllocateAndInitializeSid.
struct Sid {
    using value_type = PSID;
    static PSID invalid() noexcept { return nullptr; }
    static bool valid(PSID p) noexcept { return p != nullptr; }
    static void close(PSID p) noexcept { ::FreeSid(p); }
};

// Views of a file mapping (MapViewOfFile).
struct MappedView {
    using value_type = const void*;
    static const void* invalid() noexcept { return nullptr; }
    static bool valid(const void* p) noexcept { return p != nullptr; }
    static void close(const void* p) noexcept { ::UnmapViewOfFile(p); }
};

struct Module {
    using value_type = HMODULE;
    static HMODULE invalid() noexcept { return nullptr; }
    static bool valid(HMODULE m) noexcept { return m != nullptr; }
    static void close(HMODULE m) noexcept { ::FreeLibrary(m); }
};

struct Icon {
    using value_type = HICON;
    static HICON invalid() noexcept { return nullptr; }
    static bool valid(HICON i) noexcept { return i != nullptr; }
    static void close(HICON i) noexcept { ::DestroyIcon(i); }
};

struct GdiObject {
    using value_type = HGDIOBJ;
    static HGDIOBJ invalid() noexcept { return nullptr; }
    static bool valid(HGDIOBJ o) noexcept { return o != nullptr; }
    static void close(HGDIOBJ o) noexcept { ::DeleteObject(o); }
};

}  // namespace traits

using KernelHandle = UniqueHandle<traits::KernelHandle>;
using FileHandle = UniqueHandle<traits::FileHandle>;
using FindHandle = UniqueHandle<traits::FindHandle>;
using RegKeyHandle = UniqueHandle<traits::RegKey>;
template <class T = void>
using LocalMemory = UniqueHandle<traits::LocalMemory<T>>;
template <class T = void>
using CoTaskMemory = UniqueHandle<traits::CoTaskMemory<T>>;
// Security descriptors made by the SDDL conversion calls (LocalFree).
using SecurityDescriptorHandle = LocalMemory<void>;
using SidHandle = UniqueHandle<traits::Sid>;
using MappedViewHandle = UniqueHandle<traits::MappedView>;
using ModuleHandle = UniqueHandle<traits::Module>;
using IconHandle = UniqueHandle<traits::Icon>;
using GdiObjectHandle = UniqueHandle<traits::GdiObject>;

// Owner of one COM interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { if (p_) p_->Release(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T** put() noexcept {
        ComPtr().swap(*this);
        return &p_;
    }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept {
        return p_ ? p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put())) : E_POINTER;
    }

private:
    T* p_ = nullptr;
};

// A window's device context (GetDC; the screen's for a null window),
// released in scope.
class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC() {
        if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
    }
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// An object (a font) selected into a device context for the scope; the
// earlier one is selected again at its end. Nothing happens without a
// context or an object.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), previous_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Balances CoInitializeEx on the same thread when it succeeded.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept
        : result_(::CoInitializeEx(nullptr, model)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { if (SUCCEEDED(result_)) ::CoUninitialize(); }
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

}  // namespace winutil
