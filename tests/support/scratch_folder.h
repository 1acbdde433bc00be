// A fresh empty folder under $TMPDIR (else /tmp), removed with everything
// in it when the object goes: each test's files apart from every other's.
#ifndef LORVANTESSIMA_TEST_SCRATCH_FOLDER_H
#define LORVANTESSIMA_TEST_SCRATCH_FOLDER_H

#include <string>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

#endif
