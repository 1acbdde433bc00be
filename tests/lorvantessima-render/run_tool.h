// Runs the real lorvantessima-render binary and collects what it said.
#ifndef LORVANTESSIMA_TEST_RENDER_RUN_TOOL_H
#define LORVANTESSIMA_TEST_RENDER_RUN_TOOL_H

#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;  // 128 + signal when killed
    long peakKilobytes = 0;  // the most memory it held at once
    std::string out, err;
};

// Standard output and error go to files: not a terminal.
ToolRun runTool(const std::vector<std::string> &args, const std::string &workDir);

// Sends `signal` once `ready()` holds (polled, for at most 20 s), then
// waits for the tool to end.
ToolRun runToolAndSignal(const std::vector<std::string> &args, const std::string &workDir,
                         const std::function<bool()> &ready, int signal);

// Any program, found on PATH, run as runToolAndSignal runs the tool.
ToolRun runProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workDir, const std::function<bool()> &ready = nullptr,
                   int signal = 0);

// Standard error on a pseudo-terminal, as in an interactive shell.
ToolRun runToolOnTerminal(const std::vector<std::string> &args, const std::string &workDir);

// How the child starts, beyond what runToolAndSignal gives it.
struct ChildSetup {
    int uid = -1;                     // run as this user (and its group), when >= 0
    std::vector<int> ignoredSignals;  // ignored, as nohup leaves SIGHUP
    long addressSpaceBytes = 0;       // RLIMIT_AS, when above 0
};
ToolRun runToolWith(const ChildSetup &setup, const std::vector<std::string> &args, const std::string &workDir,
                    const std::function<bool()> &ready = nullptr, int signal = 0);
ToolRun runProgramWith(const ChildSetup &setup, const std::string &program, const std::vector<std::string> &args,
                       const std::string &workDir, const std::function<bool()> &ready = nullptr, int signal = 0);

// A fresh empty folder under the system's temporary one, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Every entry in `folder`, hidden ones included, sorted.
    static std::vector<std::string> entries(const std::string &folder);

private:
    std::string path_;
};

#endif
