/*
 * Shared test helpers: uniquely named temporary folders that are removed on destruction,
 * whole-file reads and writes, a folder for inspection output, and running qubo-tool through the
 * shell. The RunTool overloads all narrow to the string form. The vector one quotes each word, and
 * the command one puts the command first. The tool's stdout is read from a pipe, and its stderr
 * lands in a file of a temporary folder.
 */
#include "testkit/testkit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace qubo::testkit {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so up to 100 random names are
  // tried before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = base / ("qubo-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path OutputDir() {
  const char* env = std::getenv("QUBO_TEST_OUT");
  // An empty variable counts as unset.
  std::filesystem::path p = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "qubo-test-out";
  std::filesystem::create_directories(p);
  return p;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadFileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  // Binary mode keeps any CR before each LF in the line. An unreadable file gives no lines.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to open and a failure to write both throw.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ToolPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  const std::filesystem::path tool = self.parent_path() / "qubo-tool";
  return std::filesystem::exists(tool) ? tool.string() : std::string();
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun RunTool(const std::string& args) {
  ToolRun r;
  const TempDir dir;
  const std::string errFile = dir / "err.txt";
  const std::string cmd = ShellQuote(ToolPath()) + " " + args + " 2>" + ShellQuote(errFile);
  FILE* p = popen(cmd.c_str(), "r");
  // Leaves status at -1 and both outputs empty.
  if (p == nullptr) return r;
  char buf[4096];
  // stdout is drained before pclose, which waits for the tool to exit.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read here, before the TempDir of this call removes the folder on return.
  if (std::filesystem::exists(errFile)) {
    const auto e = ReadFileBytes(errFile);
    r.err.assign(e.begin(), e.end());
  }
  return r;
}

ToolRun RunTool(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + ShellQuote(a);
  return RunTool(line);
}

ToolRun RunTool(const std::string& command, std::vector<std::string> args) {
  args.insert(args.begin(), command);
  return RunTool(args);
}

}  // namespace qubo::testkit
