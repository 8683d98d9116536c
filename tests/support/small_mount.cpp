/*
 * Mounts a tmpfs of a chosen size inside a scoped directory and detaches it at the end. A failed
 * mount leaves its reason in failure_ instead of failing the test, so the test can skip. The
 * destructor's body unmounts before the member root_ is destroyed and its directory removed.
 */
#include "tests/support/small_mount.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace test {

small_mount::small_mount(std::size_t bytes, kind made) {
  const std::string point = root_.file("fs");
  std::filesystem::create_directory(point);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  mounted_ = true;
  // Must come before the remount, after which nothing can be created.
  std::filesystem::create_directory(file("dir"));
  if (made == kind::read_only && ::mount("tmpfs", point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) != 0) {
    failure_ = std::string("cannot make it read-only: ") + std::strerror(errno);
  }
}

small_mount::~small_mount() {
  if (mounted_ && ::umount2(root_.file("fs").c_str(), MNT_DETACH) != 0) {
    ADD_FAILURE() << "cannot unmount " << root_.file("fs") << ": " << std::strerror(errno);
  }
}

void small_mount::fill_leaving(std::size_t left) const {
  const std::string filler = file("filler");
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string page(4096, 'f');
    // Flushing each page brings the full disk's error out at once, which ends the loop.
    while (out.write(page.data(), static_cast<std::streamsize>(page.size())) && out.flush()) {
    }
  }
  const auto size = std::filesystem::file_size(filler);
  // The minimum keeps the unsigned subtraction from wrapping when left exceeds the filler's size.
  std::filesystem::resize_file(filler, size - std::min<std::uintmax_t>(size, left));
}

std::vector<std::string> small_mount::names_in(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file(folder))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test
