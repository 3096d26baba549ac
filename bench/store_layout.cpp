// Writes the benchmark stores: big CR LF lists through one buffered write per megabyte.
#include "store_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zel::bench {
namespace {

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_text(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, text);
  return ::close(fd) == 0 && written;
}

bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// root/zel with its settings, and root/zeldata with the four directories of an empty store.
bool make_site(const std::string& root) {
  const std::string data = root + "/zeldata/";
  bool ok = make_dir(root) && make_dir(root + "/zel") && make_dir(data);
  for (const char* dir : {"Dobby", "DobbyFile", "DobbyList", "SetValueFile"}) ok = ok && make_dir(data + dir);
  return ok && write_text(root + "/zel/ZEL_PATH.inf", "ZEL=/zel/\r\nZELDATA=/zeldata/\r\n");
}

}  // namespace

std::string file_name(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%07zuabcd", i);
  return name;
}

std::string detail_line(std::size_t i) { return file_name(i) + "," + bench_group + ",some comment text here"; }

bool write_list(const std::string& path, std::size_t lines, const std::function<std::string(std::size_t)>& make) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string block;
  block.reserve((1u << 20) + 1024);
  bool ok = true;
  for (std::size_t i = 0; i < lines && ok; ++i) {
    block.append(make(i)).append("\r\n");
    if (block.size() >= (1u << 20)) {
      ok = write_all(fd, block);
      block.clear();
    }
  }
  ok = ok && write_all(fd, block);
  return ::close(fd) == 0 && ok;
}

bool lay_out_store(const std::string& root, std::size_t groups, std::size_t files) {
  const std::string data = root + "/zeldata/";
  bool ok = make_site(root);
  // The group list holds groups g2.. and ends with the benchmark group, so finding it reads it all.
  ok = ok && write_list(data + "Dobby/dobegrouplist", groups, [groups](std::size_t i) {
         std::string name = i + 1 == groups ? std::string(bench_group) : std::to_string(i + 2);
         if (i + 1 != groups) name.insert(0, 1, 'g');
         return name;
       });
  ok = ok && make_dir(data + "Dobby/" + bench_group);
  ok = ok && write_list(data + "DobbyFile/" + bench_group, files, file_name);
  ok = ok && write_list(data + "DobbyList/" + bench_group, files, detail_line);
  if (!ok) std::fprintf(stderr, "cannot lay out the store %s: %s\n", root.c_str(), std::strerror(errno));
  return ok;
}

bool lay_out_check_store(const std::string& root, std::size_t groups, std::size_t patterns) {
  const std::string data = root + "/zeldata/";
  bool ok = make_site(root);
  const auto group_name = [](std::size_t g) {
    char name[32];
    std::snprintf(name, sizeof name, "g%05zu", g);
    return std::string(name);
  };
  ok = ok && write_list(data + "Dobby/dobegrouplist", groups, group_name);
  for (std::size_t g = 0; g < groups && ok; ++g) {
    const std::string group = group_name(g);
    const std::size_t first = patterns * g / groups;
    const std::size_t count = patterns * (g + 1) / groups - first;
    ok = make_dir(data + "Dobby/" + group);
    for (std::size_t i = 0; i < count && ok; ++i)
      ok = write_text(data + "Dobby/" + group + "/" + file_name(first + i), "");
    ok = ok && write_list(data + "DobbyFile/" + group, count, [first](std::size_t i) { return file_name(first + i); });
    ok = ok && write_list(data + "DobbyList/" + group, count, [&](std::size_t i) {
           return file_name(first + i) + "," + group + ",some comment text here";
         });
  }
  if (!ok) std::fprintf(stderr, "cannot lay out the store %s: %s\n", root.c_str(), std::strerror(errno));
  return ok;
}

}  // namespace zel::bench
