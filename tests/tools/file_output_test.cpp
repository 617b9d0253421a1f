// SPDX-License-Identifier: MIT
// The programs' file and output helpers, on descriptors the test controls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/file.h"
#include "tools/output.h"

namespace {

// A test that writes to a pipe whose reader is gone sees EPIPE instead of
// ending, as in the programs.
const bool sigpipe_ignored = [] {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Runs while the globals are initialised, before main starts a test; the result is kept so that
  // a test can assert it.
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}();

// A fresh folder under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/quorv-tools-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and the
    // folder's final name is read back from it.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // A copy would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error code a failed removal is ignored instead of thrown out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Owns both ends of a pipe. A descriptor of -1 means that end is closed, so closing twice does
// nothing; without that, the destructor could close a number the system has since given to another
// file.
struct Pipe {
  int read_fd = -1;
  int write_fd = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_fd >= 0) ::close(std::exchange(read_fd, -1));
  }
  void close_write() {
    if (write_fd >= 0) ::close(std::exchange(write_fd, -1));
  }
  // What the pipe holds now, without waiting for more.
  std::string available() {
    // The write end is still open here, so a blocking read on an empty pipe would wait forever.
    // Non-blocking, the read returns -1 instead, which ends the loop of read_all; the old flags
    // are then put back for later blocking reads.
    const int flags = ::fcntl(read_fd, F_GETFL);
    ::fcntl(read_fd, F_SETFL, flags | O_NONBLOCK);
    std::string out = read_all();
    ::fcntl(read_fd, F_SETFL, flags);
    return out;
  }
  // Everything still in the pipe, once the write end is closed.
  std::string drain() {
    // While this process holds the write end open, read_all would never see the end of file.
    close_write();
    return read_all();
  }
  // Reads until the writer closes its end.
  std::string read_all() {
    std::string out;
    char chunk[4096];
    // Stops at end of file (0) and on an error (-1) alike, and returns what was read up to then.
    for (ssize_t n; (n = ::read(read_fd, chunk, sizeof chunk)) > 0;) {
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// Test bytes whose order matters. i * 131 alone would repeat every 256 bytes; the slow term i /
// 251 shifts each round, so byte 0 is 0 but byte 256 is 1, and a lost or swapped block shows up in
// a comparison.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  }
  return bytes;
}

TEST(ReadToEnd, ReadsPiecesUntilEndOfFileOrTheLimit) {
  const std::vector<std::uint8_t> data = pattern(300000);
  // The limits cover a single byte, a stop in mid-stream, and one below, exactly at and one above
  // the size of the data.
  for (std::size_t limit : {std::size_t{1}, std::size_t{4096}, data.size() - 1,
                            data.size(), data.size() + 1}) {
    Pipe pipe;
    // Many short writes: the reader sees short reads.
    std::thread writer([&] {
      // 300000 is not a multiple of 777: after 386 full pieces the last one has 78 bytes.
      for (std::size_t done = 0; done < data.size(); done += 777) {
        const std::size_t n = std::min<std::size_t>(777, data.size() - done);
        if (::write(pipe.write_fd, data.data() + done, n) < 0) break;
      }
      // Gives the reader its end of file; with the limit above the data size it would otherwise
      // wait for one more byte.
      pipe.close_write();
    });
    std::vector<std::uint8_t> buffer;
    auto result = tools::read_to_end(pipe.read_fd, buffer, limit);
    pipe.close_read();  // a writer still blocked gets EPIPE and stops
    writer.join();
    ASSERT_TRUE(result.has_value()) << "limit " << limit;
    const std::size_t expected = std::min(limit, data.size());
    EXPECT_EQ(buffer,
              std::vector<std::uint8_t>(
                  data.begin(), data.begin() + static_cast<long>(expected)))
        << "limit " << limit;
  }
}

TEST(ReadToEnd, BufferOfTheExactSizeDoesNotGrow) {
  TempDir dir;
  const std::string path = dir.file("f");
  const std::vector<std::uint8_t> data = pattern(64898);
  write_file(path, std::string(data.begin(), data.end()));
  auto file = tools::File::open(path, O_RDONLY);
  ASSERT_TRUE(file.has_value());
  auto size = file->size();
  ASSERT_TRUE(size.has_value());
  ASSERT_EQ(*size, data.size());
  std::vector<std::uint8_t> buffer;
  buffer.reserve(data.size());
  // The limit, 16 MiB, is far above the file's size, so the end of the file is what ends the read.
  ASSERT_TRUE(file->read_to_end(buffer, 1 << 24).has_value());
  EXPECT_EQ(buffer, data);
  // A reader that enlarged the buffer just to find the end of the file would show here as a larger
  // capacity.
  EXPECT_EQ(buffer.capacity(), data.size());
}

TEST(ReadToEnd, DirectoryFailsWithIsADirectory) {
  TempDir dir;
  // Linux lets a directory be opened read-only; it is the read that fails, with EISDIR (21).
  auto file = tools::File::open(dir.path().string(), O_RDONLY);
  ASSERT_TRUE(file.has_value());
  std::vector<std::uint8_t> buffer;
  auto result = file->read_to_end(buffer, 100);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().raw_os_error(), 21);
}

TEST(FileOpen, ReportsTheSystemErrorOrARejectedName) {
  auto missing = tools::File::open("/nonexistent/x", O_RDONLY);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(debug(missing.error()),
            "Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }");
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end at "a".
  auto with_nul = tools::File::open(std::string("a\0b", 3), O_RDONLY);
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error().kind(), diagnostics::ErrorKind::InvalidInput);
}

TEST(WriteAll, ClosedPipeIsBrokenPipe) {
  ASSERT_TRUE(sigpipe_ignored);
  Pipe pipe;
  // With the only read end closed first, the write fails with EPIPE (32) at once, which needs
  // SIGPIPE ignored or the process would end.
  pipe.close_read();
  const std::vector<std::uint8_t> data = pattern(10);
  auto result = tools::write_all(pipe.write_fd, data);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(display(result.error()), "Broken pipe (os error 32)");
}

TEST(WriteAll, LargeWriteToAPipeArrivesWhole) {
  // More than a pipe holds: the kernel accepts it in parts.
  const std::vector<std::uint8_t> data = pattern(1 << 20);
  Pipe pipe;
  std::string received;
  // The reader has to run during the write: with nobody emptying the pipe, a blocking write of 1
  // MiB would never finish.
  std::thread reader([&] { received = pipe.read_all(); });
  auto result = tools::write_all(pipe.write_fd, data);
  // read_all returns only at end of file, so the write end is closed before the join.
  pipe.close_write();
  reader.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(received, std::string(data.begin(), data.end()));
}

TEST(LineWriter, HoldsTextUntilALineEnds) {
  Pipe pipe;
  tools::LineWriter writer(pipe.write_fd);
  ASSERT_TRUE(writer.write("abc").has_value());
  EXPECT_EQ(pipe.available(), "");
  // Completes the held "abc" and adds a second line: all text up to the last newline goes out, and
  // "gh" stays behind until the flush.
  ASSERT_TRUE(writer.write("d\nef\ngh").has_value());
  EXPECT_EQ(pipe.available(), "abcd\nef\n");
  ASSERT_TRUE(writer.flush().has_value());
  EXPECT_EQ(pipe.available(), "gh");
  ASSERT_TRUE(writer.write("tail").has_value());
  // "tail" has no newline and was not flushed, so nothing of it has reached the pipe.
  EXPECT_EQ(pipe.drain(), "");
}

}  // namespace

namespace {

std::string read_file(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  char chunk[256];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

bool blocked(int signal) {
  sigset_t now;
  sigemptyset(&now);
  ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, signal) == 1;
}

bool xfsz_ignored() {
  struct sigaction now {};
  ::sigaction(SIGXFSZ, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// Sorted, because a directory is listed in no particular order and the callers compare whole
// lists.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The window's hold: every catchable signal blocked (those a user sends to
// stop a run, and any other: SIGUSR1, SIGALRM), SIGXFSZ ignored, and both as
// they were afterwards.
TEST(SignalHold, HoldsEverySignalAndIgnoresTheFileSizeSignalUntilItEnds) {
  ASSERT_FALSE(blocked(SIGTERM));
  ASSERT_FALSE(xfsz_ignored());
  {
    const tools::SignalHold hold;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                       SIGALRM, SIGPIPE, SIGCHLD, SIGRTMIN})
      EXPECT_TRUE(blocked(signal)) << signal;
    // Ignored, and not blocked (a blocked one would stay pending).
    EXPECT_TRUE(xfsz_ignored());
    EXPECT_FALSE(blocked(SIGXFSZ));
  }
  EXPECT_FALSE(blocked(SIGTERM));
  EXPECT_FALSE(blocked(SIGUSR1));
  EXPECT_FALSE(xfsz_ignored());
}

// The prepared file's two halves: nothing is visible at the path until
// name(), a file never named leaves nothing behind, and after the naming the
// path is checked to be the file written.
TEST(PreparedFile, NothingAtThePathUntilNamedAndNothingLeftOnFailure) {
  const std::vector<std::uint8_t> secret = pattern(32);
  TempDir dir;
  const std::string path = dir.file("k.key");
  const auto prepare = [&](tools::PreparedFile& file, const std::string& at) {
    return file.prepare(at, secret, 0600, true, "the new secret key");
  };
  write_file(path, "old");
  {
    tools::PreparedFile file;
    ASSERT_TRUE(prepare(file, path).has_value());
    EXPECT_EQ(read_file(path), "old");
    file.discard();
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"k.key"});
  {
    tools::PreparedFile file;
    ASSERT_TRUE(prepare(file, path).has_value());
  }  // the destructor discards it
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"k.key"});
  {
    tools::PreparedFile file;
    ASSERT_TRUE(prepare(file, path).has_value());
    ASSERT_TRUE(file.name().has_value());
    const auto before = file.still_named();
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(*before);
    // Something else put at the name afterwards is noticed.
    ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
    write_file(path, "swapped");
    const auto after = file.still_named();
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(*after);
    ASSERT_EQ(::rename(dir.file("moved").c_str(), path.c_str()), 0);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"k.key"});
  EXPECT_EQ(read_file(path), std::string(secret.begin(), secret.end()));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // Failures: in a missing folder before anything is made; at the naming
  // over a directory, which stays, and no other name is left.
  tools::PreparedFile missing;
  auto r = prepare(missing, dir.file("none/k.key"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().raw_os_error(), ENOENT);
  std::filesystem::create_directory(dir.path() / "d.key");
  tools::PreparedFile over_dir;
  ASSERT_TRUE(prepare(over_dir, dir.file("d.key")).has_value());
  auto n = over_dir.name();
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().raw_os_error(), EISDIR);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"d.key", "k.key"}));
}

}  // namespace
