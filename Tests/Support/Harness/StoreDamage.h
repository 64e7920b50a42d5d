#pragma once

// The ways a store's database file is found damaged on users' disks, done to
// a file in place: bytes overwritten in the middle (a failing disk, a stray
// write), the file cut short (a full disk, an interrupted copy), and its
// header overwritten. Deterministic, so a failure can be run again.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace plimo::test {

enum class StoreDamage { bytesInTheMiddle, cutInHalf, headerOverwritten };

inline const char* damageName(StoreDamage damage) {
  switch (damage) {
    case StoreDamage::bytesInTheMiddle: return "8 KB of random bytes in the middle";
    case StoreDamage::cutInHalf: return "cut to half its size";
    case StoreDamage::headerOverwritten: return "header overwritten";
  }
  return "?";
}

inline void damageStoreFile(const std::filesystem::path& file, StoreDamage damage) {
  const auto size = std::filesystem::file_size(file);
  if (size < 64 * 1024) throw std::runtime_error("too small a file to damage in the middle: " + file.string());
  std::mt19937 random(29);
  const auto scribble = [&](std::uintmax_t at, std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  switch (damage) {
    case StoreDamage::bytesInTheMiddle: scribble(size / 2, 8 * 1024); break;
    case StoreDamage::cutInHalf: std::filesystem::resize_file(file, size / 2); break;
    case StoreDamage::headerOverwritten: scribble(0, 100); break;
  }
}

}  // namespace plimo::test
