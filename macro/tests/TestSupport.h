#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tq/temp_folder.h"

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` with every line end written as CR LF.
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A fresh folder under the system temp folder, removed with the object; paths
// as the engine takes them.
class CTempFolder {
 public:
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  // Writes bytes to a path relative to the folder; returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    return m_folder.write(name, bytes).string();
  }
  std::string Read(const std::string& name) const { return ReadFileBytes(*this / name); }
  // A sparse file just above 4 GiB; returns the full path.
  std::string WriteHuge(const std::string& name) const { return m_folder.sparse(name, tq::testing::past_4_gib).string(); }

 private:
  tq::testing::temp_folder m_folder{"sextant_test"};
  std::string m_path = m_folder.path().string();
};

