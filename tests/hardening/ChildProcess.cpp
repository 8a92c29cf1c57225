/*
 * Runs a command as a child process joined to the test by pipes. The constructor forks and execs
 * it, with stdin from one pipe, stdout into another and stderr appended to a file, then starts a
 * thread that splits stdout into lines. Send writes to the child. WaitForLine blocks on a
 * condition variable until a line containing the text arrives, output ends or the deadline passes.
 * Wait reaps the child once and caches its status. The /proc helpers read status fields, the raw
 * command line and the child pids of a running process.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& errorPath) {
    // Writing to a program the test has just killed must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int input[2];
    int output[2];
    // O_CLOEXEC keeps the spare pipe ends out of the executed program; dup2's copies do not carry
    // the flag, so the child keeps only its stdin, stdout and stderr.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> arguments;
    // The pointers refer to command's strings, which stay alive until execvp has copied them.
    for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        const int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(error, STDERR_FILENO);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    // The reader thread owns the read end and closes it once output ends.
    m_reader = std::thread(&ChildProcess::ReadOutput, this, output[0]);
}

ChildProcess::~ChildProcess() {
    // A child still running at destruction is killed and reaped before the pipes close, so the
    // reader sees end of output and can be joined.
    if (m_exitStatus < 0) {
        Kill(SIGKILL);
        Wait();
    }
    CloseInput();
    if (m_reader.joinable()) m_reader.join();
}

void ChildProcess::ReadOutput(int fd) {
    std::string pending;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        std::vector<std::string> complete;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            complete.push_back(pending.substr(start, end - start));
        }
        pending.erase(0, start);
        if (!complete.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::string& line : complete) m_lines.push_back(std::move(line));
            m_changed.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputEnded = true;
    m_changed.notify_all();
}

bool ChildProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(m_input, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // checked survives each wakeup, so every line is searched once, including lines that
        // arrived before the call.
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines[checked].find(text) != std::string::npos) return true;
        }
        if (m_outputEnded) return false;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

std::vector<std::string> ChildProcess::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::size_t ChildProcess::LineCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

void ChildProcess::Kill(int signal) {
    if (m_exitStatus < 0 && m_pid > 0) ::kill(m_pid, signal);
}

int ChildProcess::Wait() {
    if (m_exitStatus >= 0) return m_exitStatus;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus the signal number, so SIGKILL, 9, gives 137.
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    CloseInput();
    if (m_reader.joinable()) m_reader.join();
    return m_exitStatus;
}

long ProcStatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // A line such as "VmRSS:    1234 kB" yields 1234, because stol skips the spaces and stops
        // at " kB"; -1 means the field or the file was not found.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

std::string ProcCommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream bytes;
    // cmdline separates the arguments with NUL bytes, and the returned string keeps them.
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // Each thread's children file lists the pids it forked; a task folder that cannot be read
    // gives an empty list through the error code instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) children.push_back(child);
    }
    return children;
}
