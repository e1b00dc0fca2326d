/*
 * Translates Shift-JIS script paths into host paths under the current directory and runs every
 * file service through that translation. splitScriptPath breaks the path into components and
 * refuses escapes. resolve rebuilds a host path one component at a time with a case-insensitive
 * lookup in each folder, and the main archive's name set by pathSetMainArchive bypasses that
 * lookup. Reads, writes and seeks use plain descriptors, times come from statx, and folder changes
 * refuse the game folder itself.
 */
#include "platform/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return true;
}

// Byte count of the UTF-8 sequence a lead byte starts. A continuation or invalid byte counts as 1,
// so the scan still advances.
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// '*' any run of characters, '?' exactly one character (a whole UTF-8 sequence); letters
// compare without case.
bool wildMatch(std::string_view pat, std::string_view name) {
  // starP and starN remember the last '*' and the name position it was tried at, for backtracking.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && pat[p] == '?') {
      ++p;
      n += utf8Length(static_cast<unsigned char>(name[n]));
    } else if (p < pat.size() && foldAscii(pat[p]) == foldAscii(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The last '*' absorbs one more whole character and matching resumes after it. For example,
      // "*b" on "ab" first fails at 'a'; then the star takes "a" and 'b' matches.
      p = starP + 1;
      starN += utf8Length(static_cast<unsigned char>(name[starN]));
      n = starN;
    } else {
      return false;
    }
  }
  // A step over a UTF-8 sequence cut short at the end of the name overshoots it, which counts as
  // no match.
  if (n > name.size()) return false;
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool isDotEntry(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The actual spelling of name inside folder dir: the name itself when it exists as given,
// else the first (in byte order) entry equal to it without regard to case, else the name.
std::string lookupComponent(const std::string& dir, const std::string& name) {
  struct stat st;
  std::string full = dir.empty() ? name : dir + "/" + name;
  // lstat, so a dangling symbolic link of exactly that name still counts as existing.
  if (lstat(full.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string best;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (isDotEntry(e->d_name)) continue;
    // Among several case variants the byte-wise smallest wins, so the result does not depend on
    // readdir order. For example, "data" against "Data" and "DATA" gives "DATA", since 'A' sorts
    // before 'a'.
    if (equalNoCase(e->d_name, name) && (!found || best > e->d_name)) {
      best = e->d_name;
      found = true;
    }
  }
  closedir(d);
  return found ? best : name;
}

// Splits a script path into its Shift-JIS components, resolving "." and "..".
// False for a path that is absolute, names a drive, or climbs above the game folder.
bool splitScriptPath(const char* path, std::vector<std::string>* parts) {
  const auto* s = reinterpret_cast<const unsigned char*>(path);
  if (!s || !*s) return false;
  if (s[0] == '\\' || s[0] == '/') return false;
  std::string cur;
  auto push = [&]() -> bool {
    // An empty component from a doubled or trailing separator, and ".", add nothing.
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      // A ".." with nothing to pop would climb above the game folder. For example, "a\..\..\b"
      // pops "a", then fails on the second "..".
      if (parts->empty()) return false;
      parts->pop_back();
    } else {
      parts->push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (size_t i = 0; s[i];) {
    unsigned char b = s[i];
    // A lead byte keeps its trail byte, even 0x5C, as part of the name. A lead byte that is the
    // last byte is taken alone.
    if (isSjisLead(b) && s[i + 1]) {
      cur += char(b);
      cur += char(s[i + 1]);
      i += 2;
      continue;
    }
    if (b == '\\' || b == '/') {
      if (!push()) return false;
      ++i;
      continue;
    }
    if (b == ':') return false;  // drive letters and alternate streams
    cur += char(b);
    ++i;
  }
  return push();
}

// The main archive's engine name and real name (pathSetMainArchive); set by the window thread
// before the engine thread starts.
std::string mainArchiveEngineName, mainArchiveHostName;

bool isMainArchive(const std::vector<std::string>& parts) {
  // Only a path of that single component is the archive; "sub\<name>" goes through the normal
  // lookup.
  return parts.size() == 1 && !mainArchiveEngineName.empty() && equalNoCase(parts[0], mainArchiveEngineName);
}

std::string resolve(const std::vector<std::string>& parts, size_t count) {
  if (count == 1 && isMainArchive(parts)) return mainArchiveHostName;
  std::string host;
  for (size_t i = 0; i < count; ++i) {
    // Each component is looked up, in UTF-8, inside the host folder built so far, so the next
    // lookup searches the case-corrected folder.
    std::string name = lookupComponent(host, sjisToUtf8(parts[i]));
    host = host.empty() ? name : host + "/" + name;
  }
  return host;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

uint64_t toFileTime(const struct statx_timestamp& t, long bias) {
  constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  // bias adds the local UTC offset. For example, tv_sec 0 with bias 3600 gives 11644477200
  // seconds, times 10000000, plus the nanoseconds in 100 ns units. Anything before 1601 becomes 0.
  int64_t secs = int64_t(t.tv_sec) + kEpochDelta + bias;
  if (secs < 0) return 0;
  return uint64_t(secs) * 10000000u + t.tv_nsec / 100;
}

}  // namespace

void pathSetMainArchive(const char* engineName, const char* hostName) {
  // Either pointer being null clears both names, turning the mapping off.
  mainArchiveEngineName = engineName && hostName ? engineName : "";
  mainArchiveHostName = engineName && hostName ? hostName : "";
}

bool translatePath(const char* scriptPath, std::string* hostPath) {
  std::vector<std::string> parts;
  if (!splitScriptPath(scriptPath, &parts)) return false;
  *hostPath = parts.empty() ? std::string(".") : resolve(parts, parts.size());
  return true;
}

int fileOpen(const char* scriptPath, FileOpenMode mode) {
  std::string host;
  if (!translatePath(scriptPath, &host)) return -1;
  // Mode 0666 is reduced by the process umask. O_CLOEXEC keeps these descriptors out of programs
  // this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileOpenMode::ReadExisting: flags |= O_RDONLY; break;
    case FileOpenMode::WriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileOpenMode::WriteCreate: flags |= O_WRONLY | O_CREAT; break;
    case FileOpenMode::QueryExisting: flags |= O_PATH; break;
  }
  int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return -1;
  if (mode == FileOpenMode::ReadExisting) {
    struct stat st;
    // Opening a folder read-only succeeds, so this fstat is what refuses it.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

void fileClose(int file) {
  if (file >= 0) close(file);
}

int64_t fileRead(int file, void* buffer, uint32_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // Loops until size bytes or end of file, retrying after EINTR. A short count means end of file;
  // an error gives -1 even after some bytes were transferred.
  while (done < size) {
    ssize_t r = read(file, p + done, size - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t fileWrite(int file, const void* buffer, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < size) {
    ssize_t r = write(file, p + done, size - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t fileSeek(int file, int64_t distance, FileSeekFrom from) {
  int whence = from == FileSeekFrom::Start ? SEEK_SET : from == FileSeekFrom::Current ? SEEK_CUR : SEEK_END;
  // lseek fails on a resulting position below zero, which gives -1 here.
  off_t r = lseek(file, off_t(distance), whence);
  return r < 0 ? -1 : int64_t(r);
}

int64_t fileSize(int file) {
  struct stat st;
  if (fstat(file, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool filePathExists(const char* scriptPath) {
  std::vector<std::string> parts;
  if (!splitScriptPath(scriptPath, &parts)) return false;
  // The main archive is checked by its real name even when its engine name holds '*' or '?'. A
  // path without wildcards is one stat, which follows symbolic links.
  if (parts.empty() || !hasWildcard(parts.back()) || isMainArchive(parts)) {
    std::string host = parts.empty() ? std::string(".") : resolve(parts, parts.size());
    struct stat st;
    return stat(host.c_str(), &st) == 0;
  }
  std::string dir = resolve(parts, parts.size() - 1);
  std::string pattern = sjisToUtf8(parts.back());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    // Stops at the first match among the raw UTF-8 entries of the resolved folder.
    if (!isDotEntry(e->d_name) && wildMatch(pattern, e->d_name)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

namespace {

// Times of a host path (fileTimes) and, when given, its size and whether it is a folder.
bool hostTimes(const std::string& host, uint64_t* creation, uint64_t* access, uint64_t* write,
               uint64_t* size = nullptr, uint32_t* mode = nullptr) {
  struct statx sx;
  if (statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_SIZE | STATX_MODE, &sx) != 0)
    return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The offset is taken for the current moment, so every time gets the same shift whatever its
  // date.
  long bias = local.tm_gmtoff;
  // File systems without a birth time report the last change of the contents instead.
  const auto& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  if (creation) *creation = toFileTime(born, bias);
  if (access) *access = toFileTime(sx.stx_atime, bias);
  if (write) *write = toFileTime(sx.stx_mtime, bias);
  if (size) *size = sx.stx_size;
  if (mode) *mode = sx.stx_mode;
  return true;
}

}  // namespace

bool fileTimes(const char* scriptPath, uint64_t* creation, uint64_t* access, uint64_t* write) {
  std::string host;
  return translatePath(scriptPath, &host) && hostTimes(host, creation, access, write);
}

bool fileSystemReady() {
  struct statvfs vs;
  // Only tests that statvfs works on the current directory; the free space is not read.
  return statvfs(".", &vs) == 0;
}

// ---- Folder and file changes -----------------------------------------------------------

namespace {

bool isFolder(const std::string& host) {
  struct stat st;
  // lstat, so a symbolic link to a folder is not a folder here: fileRemoveFolder refuses it and
  // fileDelete removes the link.
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the open file from to the open file to from their starts.
bool copyContents(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t r = read(from, buffer, sizeof buffer);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (fileWrite(to, buffer, uint32_t(r)) != r) return false;
  }
}

// Copies the plain file from onto to; createFlags chooses whether an existing target is
// emptied (O_TRUNC) or refused (O_EXCL). A target that is the source itself is refused.
bool copyHostFile(const std::string& from, const std::string& to, int createFlags) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat src, dst;
  // Device and inode of the open source are compared with the target's, following links. Copying a
  // file onto itself with O_TRUNC would empty it before it was read.
  if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode) ||
      (stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)) {
    close(in);
    return false;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | createFlags, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = copyContents(in, out);
  // The close result is checked too, since a write error may surface only there.
  ok = close(out) == 0 && ok;
  close(in);
  // On failure the target is unlinked, even one that existed before and that O_TRUNC already
  // emptied.
  if (!ok) unlink(to.c_str());
  return ok;
}

}  // namespace

bool fileMakeFolder(const char* scriptPath) {
  std::string host;
  // Refusing "." keeps the game folder itself from being created, removed or deleted.
  return translatePath(scriptPath, &host) && host != "." && mkdir(host.c_str(), 0777) == 0;
}

bool fileRemoveFolder(const char* scriptPath) {
  std::string host;
  return translatePath(scriptPath, &host) && host != "." && isFolder(host) && rmdir(host.c_str()) == 0;
}

bool fileDelete(const char* scriptPath) {
  std::string host;
  return translatePath(scriptPath, &host) && host != "." && !isFolder(host) && unlink(host.c_str()) == 0;
}

bool fileCopy(const char* fromPath, const char* toPath) {
  std::string from, to;
  return translatePath(fromPath, &from) && translatePath(toPath, &to) && copyHostFile(from, to, O_TRUNC);
}

bool fileMove(const char* fromPath, const char* toPath) {
  std::string from, to;
  if (!translatePath(fromPath, &from) || !translatePath(toPath, &to) || from == "." || to == ".") return false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: test first, then rename.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return false;
    return rename(from.c_str(), to.c_str()) == 0;
  }
  // EXDEV means the two paths lie on different file systems; any other error is a plain failure.
  if (errno != EXDEV) return false;
  // Another file system inside the game folder: a file is copied, then the original removed.
  if (!copyHostFile(from, to, O_EXCL)) return false;
  if (unlink(from.c_str()) != 0) {
    // If the original cannot be removed, the copy is removed too, leaving only the source.
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool fileFind(const char* scriptPattern, std::vector<FileFindEntry>* out) {
  out->clear();
  std::vector<std::string> parts;
  if (!splitScriptPath(scriptPattern, &parts) || parts.empty()) return false;
  std::string dir = resolve(parts, parts.size() - 1);
  std::string pattern = sjisToUtf8(parts.back());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (isDotEntry(e->d_name)) continue;
    bool match = hasWildcard(pattern) ? wildMatch(pattern, e->d_name) : equalNoCase(pattern, e->d_name);
    // A pattern ending in ".*" is retried without those two characters on names that have no dot.
    // For example, "*.*" on "README" becomes "*" and matches.
    if (!match && pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        !std::strchr(e->d_name, '.'))
      match = wildMatch(std::string_view(pattern).substr(0, pattern.size() - 2), e->d_name);
    if (match)
      names.push_back(e->d_name);
  }
  closedir(d);
  // Sorted by the UTF-8 host names, before conversion to Shift-JIS.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    FileFindEntry entry{utf8ToSjis(name), 0, 0, 0, 0, 0};
    // A name Shift-JIS cannot hold changes in the round trip and is dropped. So is a name too long
    // for the buffer with its terminator.
    if (entry.name.empty() || entry.name.size() >= kFindNameSize || sjisToUtf8(entry.name) != name) continue;
    std::string host = dir.empty() ? name : dir + "/" + name;
    uint32_t mode = 0;
    // An entry that vanished or cannot be queried after readdir is skipped.
    if (!hostTimes(host, &entry.creation, &entry.access, &entry.write, &entry.size, &mode)) continue;
    if (S_ISDIR(mode)) {
      entry.attributes = FileAttrFolder;
      entry.size = 0;
    } else {
      entry.attributes = FileAttrArchive;
    }
    // Read-only reflects whether this process may write the entry, not the permission bits alone.
    if (access(host.c_str(), W_OK) != 0) entry.attributes |= FileAttrReadOnly;
    out->push_back(std::move(entry));
  }
  return true;
}
