// The e-mail program for the gateway's tests: `vekemail "-m <message>" "-o <output>"
// "-i <index>"` (each option and its value one element) splits a MIME message for real into
// its body and its attachments, decoded from base64 or quoted-printable, writes them one
// after another into <output> and writes the index text into <index>:
//   CODEPAGE:<the body's code page>  GROUP_OFFSET:0  GROUP_LENGTH:<body bytes>
//   then per attachment EMBEDDED_DOC_NAME:<file name>, EMBEDDED_DOC_OFFSET:<offset>,
//   EMBEDDED_DOC_LENGTH:<length>.
// Exit status 0 on success. The variable VEKEMAIL_STANDIN steers a failure for the test:
// "exit:N" exits with status N after writing a stray file beside the output, "signal:N"
// raises signal N likewise, "noindex" exits 0 without writing the index. VEKEMAIL_MODES,
// when set, names a file that receives "message=<mode> dir=<mode>" (octal permission bits of
// the message file and of its directory).
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Part {
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
};

// Splits a part at its first empty line into unfolded headers and the body.
Part ParsePart(const std::string& text) {
  Part p;
  size_t at = 0;
  std::string last;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = nl + 1;
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !p.headers.empty()) {
      p.headers.back().second += " " + line.substr(line.find_first_not_of(" \t"));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    p.headers.emplace_back(Lower(line.substr(0, colon)), value);
  }
  p.body = at < text.size() ? text.substr(at) : "";
  return p;
}

// The parameter `name` of a header value such as `text/plain; charset="utf-8"`.
std::string Param(const std::string& value, const std::string& name) {
  size_t at = 0;
  while ((at = value.find(';', at)) != std::string::npos) {
    ++at;
    size_t b = value.find_first_not_of(" \t", at);
    if (b == std::string::npos) break;
    const size_t eq = value.find('=', b);
    if (eq == std::string::npos) break;
    if (Lower(value.substr(b, eq - b)) != name) continue;
    std::string v = value.substr(eq + 1);
    if (!v.empty() && v[0] == '"') {
      const size_t end = v.find('"', 1);
      return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return v.substr(0, v.find(';'));
  }
  return {};
}

std::string Base64Decode(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (char c : in) {
    const size_t v = abc.find(c);
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++n == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      n = 0;
    }
  }
  if (n == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  } else if (n == 2) {
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

std::string QuotedPrintableDecode(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '=') {
      out += in[i];
    } else if (i + 1 < in.size() && (in[i + 1] == '\n' || in[i + 1] == '\r')) {
      i += in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n' ? 2 : 1;
    } else if (i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

std::string Decoded(const Part& p) {
  const std::string enc = Lower(p.Header("content-transfer-encoding"));
  if (enc == "base64") return Base64Decode(p.body);
  if (enc == "quoted-printable") return QuotedPrintableDecode(p.body);
  return p.body;
}

int CodePage(const std::string& charset) {
  const std::string c = Lower(charset);
  if (c == "utf-8") return 1208;
  if (c == "windows-1252") return 1252;
  return 819;
}

struct Result {
  bool have_body = false;
  std::string body;
  int codepage = 819;
  std::vector<std::pair<std::string, std::string>> attachments;
};

void Walk(const Part& p, Result& r) {
  const std::string type = p.Header("content-type");
  const std::string mime = Lower(type.substr(0, type.find(';')));
  if (mime.rfind("multipart/", 0) == 0) {
    const std::string boundary = "--" + Param(type, "boundary");
    size_t at = p.body.find(boundary);
    while (at != std::string::npos) {
      at += boundary.size();
      if (p.body.compare(at, 2, "--") == 0) break;
      at = p.body.find('\n', at);
      if (at == std::string::npos) break;
      ++at;
      size_t end = p.body.find("\n" + boundary, at);
      if (end == std::string::npos) end = p.body.size();
      std::string text = p.body.substr(at, end - at);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      Walk(ParsePart(text), r);
      at = end == p.body.size() ? std::string::npos : end + 1;
    }
    return;
  }
  std::string name = Param(p.Header("content-disposition"), "filename");
  if (name.empty()) name = Param(type, "name");
  if (!name.empty()) {
    r.attachments.emplace_back(name, Decoded(p));
  } else if (!r.have_body && (mime.empty() || mime == "text/plain")) {
    r.have_body = true;
    r.body = Decoded(p);
    r.codepage = CodePage(Param(type, "charset"));
  }
}

bool Write(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string message, output, index;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("-m ", 0) == 0) message = a.substr(3);
    if (a.rfind("-o ", 0) == 0) output = a.substr(3);
    if (a.rfind("-i ", 0) == 0) index = a.substr(3);
  }
  if (message.empty() || output.empty() || index.empty()) return 2;
  if (const char* modes = std::getenv("VEKEMAIL_MODES")) {
    struct stat file {};
    struct stat dir {};
    ::stat(message.c_str(), &file);
    ::stat(message.substr(0, message.rfind('/')).c_str(), &dir);
    char text[64];
    std::snprintf(text, sizeof text, "message=%o dir=%o", file.st_mode & 07777u,
                  dir.st_mode & 07777u);
    Write(modes, text);
  }
  const char* mode = std::getenv("VEKEMAIL_STANDIN");
  const std::string m = mode != nullptr ? mode : "";
  if (m.rfind("exit:", 0) == 0 || m.rfind("signal:", 0) == 0) {
    Write(output + ".stray", "left behind");
    Write(output, "partial");
    if (m[0] == 'e') return std::atoi(m.c_str() + 5);
    const int sig = std::atoi(m.c_str() + 7);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return 3;
  }
  std::ifstream in(message, std::ios::binary);
  if (!in) return 4;
  std::stringstream ss;
  ss << in.rdbuf();
  Result r;
  Walk(ParsePart(ss.str()), r);
  std::string doc = r.body;
  std::string idx = "CODEPAGE:" + std::to_string(r.codepage) + "\r\nGROUP_OFFSET:0\r\n" +
                    "GROUP_LENGTH:" + std::to_string(r.body.size()) + "\r\n";
  for (const auto& [name, bytes] : r.attachments) {
    idx += "EMBEDDED_DOC_NAME:" + name + "\r\n";
    idx += "EMBEDDED_DOC_OFFSET:" + std::to_string(doc.size()) + "\r\n";
    idx += "EMBEDDED_DOC_LENGTH:" + std::to_string(bytes.size()) + "\r\n";
    doc += bytes;
  }
  if (!Write(output, doc)) return 5;
  if (m != "noindex" && !Write(index, idx)) return 6;
  return 0;
}
