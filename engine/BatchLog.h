// The lines of the remove-and-save run's log, shared by the desktop run and the CLI.
#pragma once

#include <string>
#include <vector>

namespace BatchLog {
std::string Scanning(const std::string& sourcePath);  // ">> scanning file: " + path
std::string OpenFailed(const std::string& lastError); // "  open file failed: " + LastError (echoed text)
std::string ErrorOccur(const std::string& message);   // "  error occur: " + message
std::string SaveFailed(const std::string& message);   // "  save file failed: " + message
std::string Removed(int count);                       // "  N duplicate node(s) removed"
std::string SavedAs(const std::string& outputPath);   // "  save file as " + path
// "  N of them already in an earlier file": in a run across files, after Removed, the removed nodes whose key an
// earlier file of the list holds.
std::string FromEarlier(int count);
// "  name taken meanwhile: " + logged path + ", saved as " + path: another program took the name a turn logged
// before the run's end gave it.
std::string SavedInstead(const std::string& loggedPath, const std::string& outputPath);
std::vector<std::string> Done(); // "", " DONE! ", "", ""
// ">> total: S file(s) saved, F file(s) failed, N duplicate node(s) removed": the desktop run's line before Done()
// or Stopped().
std::string Totals(int saved, int failed, int removed);
std::vector<std::string> Stopped();                          // "", " STOPPED! ", "", ""
std::string HeaderXPath(const std::string& nodeXPath);       // "NodeXPath: " + XPath, echoed (EchoText)
std::string HeaderKeyXPath(const std::string& nodeKeyXPath); // "NodeKeyXPath: " + XPath, echoed
} // namespace BatchLog
