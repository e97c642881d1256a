// Runs a callable when the scope ends, however it ends.
#pragma once

#include <utility>

template <typename TFunc> class TScopeExit
{
public:
    explicit TScopeExit(TFunc func) : FFunc(std::move(func)) {}
    ~TScopeExit() { FFunc(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    TFunc FFunc;
};
