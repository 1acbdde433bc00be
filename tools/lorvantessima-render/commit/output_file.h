// An output file that appears whole or not at all: written under a short
// hidden temporary name in the folder of the file it ends up as (the
// target of a symlink, when the output names one), so that taking the
// final name is one rename on one file system. Owned by an OutputSet, which
// gives every output its name together.
#ifndef LORVANTESSIMA_RENDER_OUTPUT_FILE_H
#define LORVANTESSIMA_RENDER_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Where an output ends up: the name as given, and the file a rename must
// replace (the same name, or the end of its chain of symlinks).
struct OutputTarget {
    std::string name;    // as given, for messages
    std::string target;  // what is renamed onto
    std::string folder;  // target's folder, ending in '/' (or empty: the working folder)
    bool exists = false;
    dev_t device = 0;    // of the existing file
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Follows `name`'s symlinks and looks at what is there. Throws UsageError
// naming `name` when it names a folder (a bad command line), RenderError
// when it is anything else but a plain file or its symlinks cannot be
// followed.
OutputTarget resolveOutput(const std::string &name);

class PendingFile {
public:
    // Creates the temporary file; throws RenderError naming the output
    // when its folder cannot take it or the file cannot be given its
    // permissions. A file that replaces another gets that one's
    // permissions (and owner, where allowed); a new one the umask's.
    explicit PendingFile(OutputTarget target);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    const std::string &name() const { return target_.name; }
    const OutputTarget &target() const { return target_; }
    const std::string &temporaryPath() const { return temporaryPath_; }

    // Writes all of `bytes` and closes the file.
    void writeAll(const uint8_t *bytes, size_t size);
    // Closes the file for someone else to open by temporaryPath().
    void close();
    // The file now carries its final name: nothing to remove.
    void markCommitted() { committed_ = true; }

private:
    OutputTarget target_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// "cannot write: <reason>" for `error`, an errno value.
std::string cannotWrite(int error);

#endif
