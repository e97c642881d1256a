// The batch command: remove-and-save into a folder, sequentially or with files prepared in parallel.
#pragma once

#include "BatchLog.h"
#include "Commands.h"
#include "Functions.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Runs a batch on `jobs` worker threads that load, clean and write the files, never more than `window` files ahead
// of the log. Output names are chosen on the calling thread in list order and each file's log lines (those after
// its ">> scanning file:" line) reach `print` there in list order, so names and log are those of a sequential run.
// Note: a save that fails for another reason than a taken name still keeps its name from later files.
// An exception from `prepare` is rethrown here when its file's turn comes.
void RunParallelBatch(const std::vector<std::string>& files, int jobs, std::size_t window,
                      const std::function<TPreparedFile(const std::string&)>& prepare, TUniqueNameChooser& names,
                      const std::function<void(const std::string&, const std::vector<std::string>&)>& print);

// Cleans every file into folder under unique names and prints the run's log; `jobs` > 1 gives the same names and
// log as a sequential run. ExitFailure when any file was not saved.
int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io);
