// Hands memory the program has freed back to the system, so that closing a large document shows in the
// process's size (glibc keeps freed heap pages otherwise).
#pragma once

#include <memory>
#include <thread>

void ReturnFreedMemory();

// Destroys what owner holds on a worker thread (freeing a large document takes a while, and the window must
// keep repainting), then returns the freed memory to the system.
template <class T> void FreeInBackground(std::unique_ptr<T> owner)
{
    if (!owner)
        return;
    std::thread([owner = std::move(owner)]() mutable {
        owner.reset();
        ReturnFreedMemory();
    }).detach();
}
