// Every output of one render, given their names together: either each one
// is in place or every file that was there before is as it was.
#ifndef LORVANTESSIMA_RENDER_OUTPUT_SET_H
#define LORVANTESSIMA_RENDER_OUTPUT_SET_H

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "commit/output_file.h"

// A commit that failed after it had replaced files it could not put back:
// the message names them.
class PartialCommit : public std::runtime_error {
public:
    explicit PartialCommit(const std::string &message) : std::runtime_error(message) {}
};

// The rename a commit makes to move a file onto a name, answering as
// rename(2) does: one that may replace a file there, or (`replace` false)
// one that fails with EEXIST instead. A test puts in one that fails where
// it chooses.
using RenameCall = std::function<int(const char *from, const char *to, bool replace)>;

class OutputSet {
public:
    explicit OutputSet(bool overwrite, RenameCall rename = nullptr);
    // A folder made for the outputs goes again unless they were committed.
    ~OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    // Makes `folder` (ending in '/') when it is missing and its parent is
    // there, so that frames/%04d.png needs no mkdir first; a render that
    // fails or is interrupted removes it again, with what it put there.
    // Throws RenderError naming it when it cannot be made.
    void makeFolder(const std::string &folder);

    // A file the render reads, which no output may replace.
    void protectInput(const std::string &name);

    // What writing `name` would replace; throws RenderError naming it when
    // it exists and overwriting was not asked for, is an input, is already
    // an output of this set, or cannot be replaced at all.
    OutputTarget check(const std::string &name) const;
    // check(), then the temporary file; the set owns it.
    PendingFile &create(const std::string &name);

    // Gives every file its final name, all or none. Throws RenderError when
    // none was given (every old file as it was), PartialCommit when files
    // were replaced and could not be put back.
    void commit();

    // The rename commit() calls.
    const RenameCall &renameCall() const { return rename_; }

private:
    using FileKey = std::pair<dev_t, ino_t>;
    using NameKey = std::tuple<dev_t, ino_t, std::string>;  // folder and name in it
    NameKey nameKey(const OutputTarget &target) const;

    bool overwrite_;
    RenameCall rename_;
    std::string madeFolder_;  // removed unless committed
    bool committed_ = false;
    std::vector<std::pair<FileKey, std::string>> inputs_;
    std::set<NameKey> names_;
    std::set<FileKey> files_;
    std::set<std::string> cleaned_;  // folders rid of dead renders' files
    std::deque<std::unique_ptr<PendingFile>> pending_;
};

#endif
