// Work spread over the global thread pool with the calling thread taking part.
#pragma once

#include <functional>

// Calls work(i) for every i in 0 .. count - 1, on the calling thread and on up to threads - 1
// threads of the global pool, each taking the next index in turn. Pool threads are only taken
// when they are free at the call, never queued for, so any thread may call it, a pool thread of
// a busy pool included: the caller then does all the work itself. Returns when every index is
// done; the first exception an index throws is rethrown here, whatever its type, once every
// index has ended.
void ForEachIndexOnPool(int count, int threads, const std::function<void(int)>& work);
