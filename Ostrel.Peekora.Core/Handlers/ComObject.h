#pragma once
// Windows only. Reference counting and QueryInterface for the handler classes, and the count
// of live objects that DllCanUnloadNow asks for.
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <tuple>

namespace Ostrel::Peekora::Core::Handlers {

struct ComModule {
    static std::atomic<int32_t>& ObjectCount()
    {
        static std::atomic<int32_t> count{0};
        return count;
    }
};

template <class... Interfaces> class ComObject : public Interfaces... {
  public:
    ComObject() { ComModule::ObjectCount().fetch_add(1); }
    virtual ~ComObject() { ComModule::ObjectCount().fetch_sub(1); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, __uuidof(IUnknown)))
            *ppv = static_cast<IUnknown*>(
                static_cast<typename std::tuple_element<0, std::tuple<Interfaces...>>::type*>(this));
        else
            (void)(... || Match<Interfaces>(riid, ppv));
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
    STDMETHODIMP_(ULONG) Release() override
    {
        auto left = refs_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // A new reference unless the object is already being destroyed (for lookups from tables
    // that other threads may be removing it from).
    bool TryAddRef() noexcept
    {
        auto refs = refs_.load();
        while (refs > 0)
            if (refs_.compare_exchange_weak(refs, refs + 1))
                return true;
        return false;
    }

  private:
    template <class I> bool Match(REFIID riid, void** ppv)
    {
        if (!IsEqualIID(riid, __uuidof(I)))
            return false;
        *ppv = static_cast<I*>(this);
        return true;
    }
    std::atomic<int32_t> refs_{1};
};

} // namespace Ostrel::Peekora::Core::Handlers
