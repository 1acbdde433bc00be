#include "commit/output_set.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commit/leftover_files.h"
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

// Renames without replacing, in one step the kernel makes: a file another
// process puts at `to` meanwhile fails it with EEXIST instead of being
// replaced. Where the file system cannot rename so, a hard link takes the
// name (link(2) never replaces either) and the old name goes; where it has
// no hard links either, a look before the rename is all that is left.
bool renameNoReplace(const std::string &from, const std::string &to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (link(from.c_str(), to.c_str()) != 0) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
        struct stat st;
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

int renameOnto(const char *from, const char *to, bool replace)
{
    if (replace)
        return rename(from, to);
    return renameNoReplace(from, to) ? 0 : -1;
}

// Where an old file waits while the new ones take their names: a hard link
// keeps the old name in place throughout; where none can be made the old
// file moves aside.
// A name taken by a file that was not there when the render began.
const std::string kExists = "exists: give -y (--overwrite) to replace it";

struct Aside {
    std::string path;
    bool linked = false;  // the old file is still at its name too
};

}  // namespace

OutputSet::OutputSet(bool overwrite, RenameCall rename)
    : overwrite_(overwrite), rename_(rename ? std::move(rename) : RenameCall(renameOnto))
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
        throw RenderError(name, kExists);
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
    // Once a folder: a dead render's files go before this one's join them.
    if (cleaned_.insert(target.folder).second)
        removeLeftovers(target.folder);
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
                if (asides[i].path.empty() ? rename_(target.c_str(), file.temporaryPath().c_str(), true) != 0
                                           : rename_(asides[i].path.c_str(), target.c_str(), true) != 0)
                    lost += (lost.empty() ? "" : ", ") + file.name();
            } else if (!asides[i].path.empty()) {
                if (asides[i].linked ? unlink(asides[i].path.c_str()) != 0
                                     : rename_(asides[i].path.c_str(), target.c_str(), true) != 0)
                    lost += (lost.empty() ? "" : ", ") + file.name();
            }
        }
        return lost;
    };

    // Every old file aside first: a failure here has replaced nothing.
    size_t clash = n;
    for (size_t i = 0; i < n; ++i) {
        const PendingFile &file = *pending_[i];
        struct stat st;
        if (lstat(file.target().target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
        } else if (!overwrite_) {
            clash = i;  // appeared since check(): never replaced without -y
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
        const std::string reason = clash == i ? kExists : cannotWrite(error);
        if (!lost.empty())
            throw PartialCommit(file.name() + ": " + reason + "; could not put back " + lost);
        throw RenderError(file.name(), reason);
    }
    for (size_t i = 0; i < n; ++i) {
        PendingFile &file = *pending_[i];
        // Without -y every name was free when checked: one that is taken
        // now (another render, another program) keeps its file.
        if (rename_(file.temporaryPath().c_str(), file.target().target.c_str(), overwrite_) != 0) {
            const int error = errno;
            const std::string lost = restore(i, n);
            const std::string reason = error == EEXIST && !overwrite_ ? kExists : cannotWrite(error);
            if (!lost.empty())
                throw PartialCommit(file.name() + ": " + reason + "; could not put back " + lost);
            throw RenderError(file.name(), reason);
        }
    }
    committed_ = true;
    for (size_t i = 0; i < n; ++i) {
        pending_[i]->markCommitted();
        if (!asides[i].path.empty())
            unlink(asides[i].path.c_str());
    }
}
