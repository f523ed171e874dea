// The floor of a run: the system calls a run of the tool cannot do without,
// and nothing else. It opens the input series and reads it to its end in
// blocks of 64 KiB, creates the output file (which must not exist), writes
// one record per write and closes both files. The records are not computed:
// they are taken from a matrix file that the tool wrote before, mapped into
// memory at start, so that what is left is the cost of the calls themselves.
//
//   floor INPUT OUTPUT MATRIX
//
// Exit status 0, or 1 with a short line on standard error when a call fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t block_size = 64 * 1024;
char block[block_size];

[[noreturn]] void die(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!write(2, "floor: ", 7);
  (void)!write(2, what, std::strlen(what));
  (void)!write(2, ": ", 2);
  (void)!write(2, reason, std::strlen(reason));
  (void)!write(2, "\n", 1);
  _exit(1);
}

// The matrix, mapped and faulted in before the first call that counts.
struct Matrix {
  const char* bytes;
  std::size_t size;
};

Matrix map_matrix(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  struct stat info {};
  if (fstat(fd, &info) != 0) die(path);
  Matrix matrix{nullptr, static_cast<std::size_t>(info.st_size)};
  if (matrix.size > 0) {
    void* mapped = mmap(nullptr, matrix.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) die(path);
    matrix.bytes = static_cast<const char*>(mapped);
  }
  close(fd);
  return matrix;
}

void read_to_end(const char* path) {
  // The tool asks for reading and writing first; so does the floor.
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  for (;;) {
    ssize_t got = read(fd, block, block_size);
    if (got < 0) {
      if (errno == EINTR) continue;
      die(path);
    }
    if (got == 0) break;
  }
  if (close(fd) != 0) die(path);
}

void write_all(int fd, const char* bytes, std::size_t size, const char* path) {
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      die(path);
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

void write_records(const char* path, const Matrix& matrix) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) die(path);
  const char* next = matrix.bytes;
  const char* end = matrix.bytes + matrix.size;
  while (next < end) {
    const void* line_feed = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
    const char* record_end = line_feed != nullptr ? static_cast<const char*>(line_feed) + 1 : end;
    write_all(fd, next, static_cast<std::size_t>(record_end - next), path);
    next = record_end;
  }
  if (close(fd) != 0) die(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    static constexpr char usage[] = "usage: floor INPUT OUTPUT MATRIX\n";
    (void)!write(2, usage, sizeof usage - 1);
    return 2;
  }
  Matrix matrix = map_matrix(argv[3]);
  read_to_end(argv[1]);
  write_records(argv[2], matrix);
  return 0;
}
