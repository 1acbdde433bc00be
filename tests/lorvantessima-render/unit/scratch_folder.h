// A fresh empty folder for one test, removed with everything in it.
#ifndef LORVANTESSIMA_TEST_RENDER_UNIT_SCRATCH_FOLDER_H
#define LORVANTESSIMA_TEST_RENDER_UNIT_SCRATCH_FOLDER_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Owns one folder on disk for as long as the object lives.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp overwrites the six X's in place, so the string must be writable and names the
        // real folder only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "lvr-unit-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other object still used it.
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // Every entry of `folder` (the scratch folder itself by default), hidden
    // ones included, sorted.
    std::vector<std::string> entries(const std::string &folder = "") const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder.empty() ? path_ : folder))
            names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, so sorting is what lets a test compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The temporary stream closes at the end of the statement, so the text is written out before
    // put returns.
    static void put(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    static std::string get(const std::string &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

#endif
