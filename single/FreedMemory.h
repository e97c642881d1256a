// The program's heap: one for every thread, and freed memory handed back to the system, so that closing a large
// document shows in the process's size (glibc keeps freed heap pages otherwise).
#pragma once

#include <memory>
#include <thread>

// Call first in main, before any thread starts. Documents are built on workers; glibc gives each worker a heap of
// its own that grows a page at a time (a system call per page: 0.4 s of a 100 MB document's 3 s load), where the
// shared heap grows in large steps. What one operation frees, the next then reuses. Freed small blocks are merged
// as they are freed, never many at once under the heap's lock.
void ShareOneHeap();
void ReturnFreedMemory();

// Destroys what owner holds on a worker thread (freeing a large document takes a while, and the window must
// keep repainting), then returns the freed memory to the system. A detached thread of its own, deliberately not
// IPrompts::WaitApart: nothing waits for the freeing, so the window goes on at once.
template <class T> void FreeInBackground(std::unique_ptr<T> owner)
{
    if (!owner)
        return;
    std::thread([owner = std::move(owner)]() mutable {
        owner.reset();
        ReturnFreedMemory();
    }).detach();
}
