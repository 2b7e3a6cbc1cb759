// The manifest of a sample archive made by tools/vekarchive (sample.json): its folders, their
// fields, choices, field definitions and segment texts, and each document's file under the
// archive directory, type, values, search values, shown values, segments, handle text and
// stored object, read into a small JSON tree whose texts are Latin-1 as the client code page
// has them.
#ifndef VEK_TESTS_COMMON_SAMPLE_MANIFEST_H_
#define VEK_TESTS_COMMON_SAMPLE_MANIFEST_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vektest {

// A JSON value of the manifest: text (Latin-1, as the client code page has it), number, array
// or object.
struct Json {
  std::string text;
  double number = 0;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json& operator[](const char* key) const {
    static const Json kNone;
    for (const auto& [k, v] : members) {
      if (k == key) return v;
    }
    return kNone;
  }
};

class Reader {
 public:
  explicit Reader(std::string text) : s_(std::move(text)) {}
  bool Parse(Json* out) {
    if (!Value(out)) return false;
    Space();
    return at_ == s_.size();
  }

 private:
  void Space() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_]) != nullptr) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // UTF-8 to Latin-1: the manifest carries only characters Latin-1 has.
  bool Text(std::string* out) {
    if (!Eat('"')) return false;
    while (at_ < s_.size() && s_[at_] != '"') {
      unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        if (e == 'u') {
          if (at_ + 4 > s_.size()) return false;
          out->push_back(static_cast<char>(std::stoul(s_.substr(at_, 4), nullptr, 16)));
          at_ += 4;
        } else {
          out->push_back(e);
        }
      } else if (c >= 0xC0) {
        if (at_ >= s_.size()) return false;
        out->push_back(static_cast<char>(((c & 0x1F) << 6) | (s_[at_++] & 0x3F)));
      } else {
        out->push_back(static_cast<char>(c));
      }
    }
    return Eat('"');
  }
  bool Value(Json* out) {
    Space();
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '"') return Text(&out->text);
    if (Eat('[')) {
      if (Eat(']')) return true;
      do {
        out->items.emplace_back();
        if (!Value(&out->items.back())) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (Eat('{')) {
      if (Eat('}')) return true;
      do {
        std::string key;
        if (!Text(&key) || !Eat(':')) return false;
        out->members.emplace_back(key, Json{});
        if (!Value(&out->members.back().second)) return false;
      } while (Eat(','));
      return Eat('}');
    }
    size_t used = 0;
    out->number = std::stod(s_.substr(at_), &used);
    at_ += used;
    return used > 0;
  }

  std::string s_;
  size_t at_ = 0;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Makes a sample archive at `dir` (which must not exist) with `vekarchive` for the user and
// password given, and reads its manifest; false when the tool fails or the manifest does not
// read.
inline bool MakeSampleArchive(const std::string& vekarchive, const std::string& dir,
                              const char* user, const char* password, Json* manifest) {
  const std::string cmd = vekarchive + " " + dir + " " + user + " " + password;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char line[512] = "";
  const bool printed = std::fgets(line, sizeof line, p) != nullptr && dir + "\n" == line;
  if (pclose(p) != 0 || !printed) return false;
  return Reader(ReadAll(dir + "/sample.json")).Parse(manifest);
}

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_SAMPLE_MANIFEST_H_
