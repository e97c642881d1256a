// The batch command: remove-and-save into a folder, sequentially or with several files' turns at once.
#pragma once

#include "BatchTurn.h"
#include "Commands.h"
#include "Functions.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A file's turn as the parallel run calls it, with its place in the list and the names it must write under.
using TTurnRunner =
    std::function<TBatchTurn(std::size_t fileIndex, const std::string& sourcePath, TOutputNames& names)>;
using TTurnPrinter = std::function<void(const std::string& sourcePath, const TBatchTurn& turn)>;

// Runs the files' turns on `jobs` worker threads, never more than `window` files ahead of the log. Turns choose
// their first output name in list order, and `print` gets each finished turn in list order, one call at a time (on
// a worker), so names and log are those of a sequential run.
// Note: a save that fails for another reason than a taken name still keeps its name from later files.
// An exception from `run` or `print` stops the run and is rethrown here, after the turns before it were printed.
void RunParallelBatch(const std::vector<std::string>& files, int jobs, std::size_t window, const TTurnRunner& run,
                      TUniqueNameChooser& names, const TTurnPrinter& print);

// A batch turn's parameters from the command line: the stop asked on io ends a file's reading; across, when not null,
// holds the run's keys.
TBatchParams BatchParams(const TSelectionArgs& args, TCliStreams& io, TRunKeys* across);

// Cleans every file into folder under unique names and prints the run's log; `jobs` > 1 gives the same names and
// log as a sequential run. With across, one set of keys serves the whole run in list order (RunKeys.h), and each
// saved file's log says how many of its removed nodes an earlier file holds. ExitFailure when any file was not
// saved.
int RunBatch(const TSelectionArgs& args, const std::string& folder, int jobs, const std::vector<std::string>& files,
             TCliStreams& io, bool across = false);
