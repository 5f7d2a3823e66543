#pragma once
// Windows only. Holds a Direct2D factory's lock for calls Direct2D does not serialize itself
// (DXGI swap-chain calls, the Direct3D immediate context); a null lock takes nothing.
#include <d2d1_1.h>

namespace Ostrel::DirectX {

class MultithreadScope {
  public:
    explicit MultithreadScope(ID2D1Multithread* lock) : lock_(lock)
    {
        if (lock_)
            lock_->Enter();
    }
    ~MultithreadScope()
    {
        if (lock_)
            lock_->Leave();
    }
    MultithreadScope(const MultithreadScope&) = delete;
    MultithreadScope& operator=(const MultithreadScope&) = delete;

  private:
    ID2D1Multithread* lock_;
};

} // namespace Ostrel::DirectX
