#include "FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ShareOneHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
    // No fast bins: a worker's walk frees millions of small blocks, and the next large request or free of either
    // thread merges all of them at once while it holds the heap's lock (over 100 ms during a 100 MB document's
    // walk, the window frozen meanwhile). Without them each block is merged as it is freed.
    mallopt(M_MXFAST, 0);
#endif
}

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
