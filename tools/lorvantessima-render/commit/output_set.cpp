#include "commit/output_set.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/render_error.h"

namespace {

// No signal ends the process halfway through the renames.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// Renames without replacing: the name beside is never someone's file.
bool renameNoReplace(const std::string &from, const std::string &to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

// Where an old file waits while the new ones take their names: a hard link
// keeps the old name in place throughout; where none can be made the old
// file moves aside.
struct Aside {
    std::string path;
    bool linked = false;  // the old file is still at its name too
};

}  // namespace

OutputSet::OutputSet(bool overwrite, RenameCall rename)
    : overwrite_(overwrite), rename_(rename ? std::move(rename) : RenameCall(::rename))
{
}

OutputSet::~OutputSet()
{
    pending_.clear();  // the temporary files first: the folder is then empty
    if (!madeFolder_.empty() && !committed_)
        rmdir(madeFolder_.c_str());
}

void OutputSet::makeFolder(const std::string &folder)
{
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) == 0)
        return;  // there already (or not a folder, which creating the first file reports)
    if (mkdir(folder.c_str(), 0777) != 0)
        throw RenderError(folder, std::string("cannot make the folder: ") + std::strerror(errno));
    madeFolder_ = folder;
}

void OutputSet::protectInput(const std::string &name)
{
    struct stat st;
    if (stat(name.c_str(), &st) == 0)
        inputs_.push_back({FileKey{st.st_dev, st.st_ino}, name});
}

OutputSet::NameKey OutputSet::nameKey(const OutputTarget &target) const
{
    struct stat st;
    const std::string base = target.target.substr(target.folder.size());
    if (stat(target.folder.empty() ? "." : target.folder.c_str(), &st) == 0)
        return NameKey{st.st_dev, st.st_ino, base};
    return NameKey{0, 0, target.target};
}

OutputTarget OutputSet::check(const std::string &name) const
{
    OutputTarget target = resolveOutput(name);
    if (names_.count(nameKey(target)) ||
        (target.exists && files_.count(FileKey{target.device, target.inode})))
        throw RenderError(name, "is written twice by this render");
    if (!target.exists)
        return target;
    for (const auto &[key, input] : inputs_)
        if (key == FileKey{target.device, target.inode})
            throw RenderError(name, "is the input " + input + ": an output never replaces an input");
    if (!overwrite_)
        throw RenderError(name, "exists: give -y (--overwrite) to replace it");
    // In a sticky folder (/tmp) only the owner may replace a file.
    struct stat folder;
    const uid_t me = geteuid();
    if (stat(target.folder.empty() ? "." : target.folder.c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && me != 0 && target.owner != me && folder.st_uid != me)
        throw RenderError(name, "cannot be replaced: it belongs to another user in a sticky folder");
    return target;
}

PendingFile &OutputSet::create(const std::string &name)
{
    OutputTarget target = check(name);
    names_.insert(nameKey(target));
    if (target.exists)
        files_.insert(FileKey{target.device, target.inode});
    pending_.push_back(std::make_unique<PendingFile>(std::move(target)));
    return *pending_.back();
}

void OutputSet::commit()
{
    const SignalsHeld held;
    const size_t n = pending_.size();
    std::vector<Aside> asides(n);

    auto restore = [&](size_t placed, size_t aside) -> std::string {
        std::string lost;
        for (size_t i = 0; i < aside; ++i) {
            const PendingFile &file = *pending_[i];
            const std::string &target = file.target().target;
            if (i < placed) {
                // The new file goes back to its temporary name, to be removed.
                if (asides[i].path.empty() ? rename_(target.c_str(), file.temporaryPath().c_str()) != 0
                                           : rename_(asides[i].path.c_str(), target.c_str()) != 0)
                    lost += (lost.empty() ? "" : ", ") + file.name();
            } else if (!asides[i].path.empty()) {
                if (asides[i].linked ? unlink(asides[i].path.c_str()) != 0
                                     : rename_(asides[i].path.c_str(), target.c_str()) != 0)
                    lost += (lost.empty() ? "" : ", ") + file.name();
            }
        }
        return lost;
    };

    // Every old file aside first: a failure here has replaced nothing.
    for (size_t i = 0; i < n; ++i) {
        const PendingFile &file = *pending_[i];
        struct stat st;
        if (lstat(file.target().target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
        } else if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
        } else {
            const std::string aside = file.temporaryPath() + "~";
            if (link(file.target().target.c_str(), aside.c_str()) == 0) {
                asides[i] = Aside{aside, true};
                continue;
            }
            if (renameNoReplace(file.target().target, aside)) {
                asides[i] = Aside{aside, false};
                continue;
            }
        }
        const int error = errno;
        const std::string lost = restore(0, i);
        if (!lost.empty())
            throw PartialCommit(file.name() + ": " + cannotWrite(error) + "; could not put back " + lost);
        throw RenderError(file.name(), cannotWrite(error));
    }
    for (size_t i = 0; i < n; ++i) {
        PendingFile &file = *pending_[i];
        if (rename_(file.temporaryPath().c_str(), file.target().target.c_str()) != 0) {
            const int error = errno;
            const std::string lost = restore(i, n);
            if (!lost.empty())
                throw PartialCommit(file.name() + ": " + cannotWrite(error) + "; could not put back " + lost);
            throw RenderError(file.name(), cannotWrite(error));
        }
    }
    committed_ = true;
    for (size_t i = 0; i < n; ++i) {
        pending_[i]->markCommitted();
        if (!asides[i].path.empty())
            unlink(asides[i].path.c_str());
    }
}
