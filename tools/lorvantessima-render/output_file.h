// An output file that appears whole or not at all: written under a hidden
// temporary name beside its final one, renamed on commit, removed when
// dropped uncommitted (an error, an interruption caught by the driver).
#ifndef LORVANTESSIMA_RENDER_OUTPUT_FILE_H
#define LORVANTESSIMA_RENDER_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class PendingFile {
public:
    // Creates the temporary file; throws RenderError naming `finalPath`
    // when its folder cannot take it.
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    const std::string &temporaryPath() const { return temporaryPath_; }

    // Writes all of `bytes` and closes the file.
    void writeAll(const uint8_t *bytes, size_t size);
    // Closes the file for someone else to open by temporaryPath().
    void close();
    // Gives the file its final name.
    void commit();

private:
    std::string finalPath_, temporaryPath_;
    int fd_ = -1;
    bool committed_ = false;
};

#endif
