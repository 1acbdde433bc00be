// Every output of one render, given their names together: either each one
// is in place or every file that was there before is as it was.
#ifndef LORVANTESSIMA_RENDER_OUTPUT_SET_H
#define LORVANTESSIMA_RENDER_OUTPUT_SET_H

#include <sys/types.h>

#include <deque>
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

class OutputSet {
public:
    explicit OutputSet(bool overwrite) : overwrite_(overwrite) {}
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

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

private:
    using FileKey = std::pair<dev_t, ino_t>;
    using NameKey = std::tuple<dev_t, ino_t, std::string>;  // folder and name in it
    NameKey nameKey(const OutputTarget &target) const;

    bool overwrite_;
    std::vector<std::pair<FileKey, std::string>> inputs_;
    std::set<NameKey> names_;
    std::set<FileKey> files_;
    std::deque<std::unique_ptr<PendingFile>> pending_;
};

#endif
