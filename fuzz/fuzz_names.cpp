// FormatLoadError on arbitrary text; output names chosen in a scratch folder for arbitrary bare names.
// Input: message NUL file name NUL bare names separated by newlines.
#include "Functions.h"
#include "FuzzSupport.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A folder of our own, emptied before every input and removed at exit.
class TScratch
{
public:
    TScratch()
    {
        std::string pattern = "/tmp/vandrel-fuzz-names-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            FuzzFail("cannot create the scratch folder");
        Path = pattern;
    }
    ~TScratch()
    {
        Clear();
        ::rmdir(Path.c_str());
    }
    void Clear() const
    {
        if (DIR* dir = ::opendir(Path.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                    ::unlinkat(::dirfd(dir), entry->d_name, 0);
            ::closedir(dir);
        }
    }
    std::string Path;
};

// The bare name of a path chosen in folder, or empty when the path is not directly inside it.
std::string BareNameIn(const std::string& folder, const std::string& path)
{
    const std::string prefix = folder + PathDelim;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::string bare = path.substr(prefix.size());
    return bare.find('/') == std::string::npos ? bare : std::string();
}

bool Usable(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= NAME_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TScratch scratch;
    const auto parts = SplitAtNul(AsView(data, size), 3);

    const std::string text = FormatLoadError(parts[0], parts[1]);
    FUZZ_CHECK(text.find(parts[0]) != std::string::npos, "the message is missing");
    FUZZ_CHECK(parts[1].empty() == (text.rfind("File: ", 0) != 0), "the file line is wrong");

    scratch.Clear();
    TUniqueNameChooser chooser(scratch.Path);
    std::string_view names = parts[2];
    for (int round = 0; round < 64 && !names.empty(); ++round) {
        const size_t end = std::min(names.find('\n'), names.size());
        const std::string name(names.substr(0, end));
        names.remove_prefix(std::min(end + 1, names.size()));
        if (!Usable(name))
            continue;
        // The chooser and a fresh look at the folder must agree, and both stay inside the folder.
        const std::string chosen = chooser.Choose(name);
        const std::string direct = MakeUniqueFileName(scratch.Path, name);
        FUZZ_CHECK(chosen == direct, chosen + " <> " + direct);
        const std::string bare = BareNameIn(scratch.Path, chosen);
        FUZZ_CHECK(!bare.empty() && bare != "." && bare != "..", "outside the folder: " + chosen);
        const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            FUZZ_CHECK(errno == ENAMETOOLONG, "a chosen name was taken: " + chosen);
            continue;
        }
        ::close(fd);
        chooser.MarkTaken(chosen);
    }
    return 0;
}
