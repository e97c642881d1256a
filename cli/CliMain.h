// vandrel-cli: the duplicate engine on the command line.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses of every command.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;    // a file did not load, an XPath failed or a write failed
inline constexpr int ExitUsage = 2;      // the command line itself was wrong
inline constexpr int ExitDuplicates = 3; // remove --check: the file has duplicates
inline constexpr int ExitStopped = 128;  // plus the signal's number: 130 for Ctrl+C (SIGINT), 143 for SIGTERM

// Runs one command line (arguments without the program name). Standard input is read only for the file "-".
// Never throws: unexpected errors are printed to err and give ExitFailure. out gets badbit in its exceptions(): a
// failed write (TOutputFailed from TOutputBuffer) ends the run with "vandrel-cli: write error: reason" and
// ExitFailure, quietly when the reader closed the pipe. stopSignal, when given, is set to a signal's number when the
// run is asked to stop: the command stops at its next candidate, piece or file, leaving no partial output file, and
// the status is ExitStopped plus that number, also when the stop came too late to stop anything.
int RunCli(std::vector<std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
           const std::atomic<int>* stopSignal = nullptr);
int RunCli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
           const std::atomic<int>* stopSignal = nullptr);
// Called by main only, before RunCli: the process ends with its one command, so a command may leave the document it
// built to the operating system rather than free it. Runs in a process that goes on (the tests) free everything.
void EndProcessWithCommand();
