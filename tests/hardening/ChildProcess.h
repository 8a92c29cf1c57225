#pragma once
// A program started by a test with its standard input on a pipe the test writes, its standard
// output read line by line on a thread, and its standard error sent to a file. Unlike RunBridge
// it gives the test the process id while the program runs, to watch or kill it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& command, const std::string& errorPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // False once the program no longer reads its input.
    bool Send(const std::string& line);
    void CloseInput();
    // Waits until an output line contains the text; false on time-out or end of output.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    void Kill(int signal);
    // The exit status, or 128 + the signal that ended it.
    int Wait();

  private:
    void ReadOutput(int fd);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_exitStatus = -1;
    bool m_outputEnded = false;
    std::vector<std::string> m_lines;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_reader;
};

// A value from /proc/<pid>/status in kB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
long ProcStatusKb(pid_t pid, const std::string& field);
// /proc/<pid>/cmdline as it is, NUL separators included.
std::string ProcCommandLine(pid_t pid);
// The ids of the process's direct children.
std::vector<pid_t> ChildrenOf(pid_t pid);
