// The batch command: remove-and-save into a folder, sequentially or with files prepared in parallel.
#pragma once

#include "BatchLog.h"
#include "Commands.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Prepares files on up to `jobs` worker threads, never more than `window` files ahead of the last one committed,
// and hands each result to `commit` on the calling thread in list order. An exception from `prepare` is rethrown
// here when its file's turn comes; one from `commit` stops the workers and propagates.
void PrepareInOrder(const std::vector<std::string>& files, int jobs, std::size_t window,
                    const std::function<TPreparedFile(const std::string&)>& prepare,
                    const std::function<void(TPreparedFile&&)>& commit);

// Loads and cleans one file with a fresh engine that also knows the extra prefix bindings.
TPreparedFile PrepareWithBindings(const std::string& sourcePath, const TBatchParams& params,
                                  const std::vector<std::pair<std::string, std::string>>& bindings);

// Cleans every file into folder under unique names and prints the run's log; `jobs` > 1 gives the same names and
// log as a sequential run. ExitFailure when any file was not saved.
int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io);
