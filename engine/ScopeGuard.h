// The one scope guard: runs an action when the scope ends, unless dismissed. Every layer may include it.
#pragma once

#include <utility>

template <class TAction> class TScopeGuard
{
public:
    explicit TScopeGuard(TAction action) : FAction(std::move(action)) {}
    ~TScopeGuard()
    {
        if (FActive)
            FAction();
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

    void Dismiss() { FActive = false; }

private:
    TAction FAction;
    bool FActive = true;
};
