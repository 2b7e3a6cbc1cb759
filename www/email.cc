// E-mail documents and image document types.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcos.h"
#include "arcprof.h"
#include "vekweb.h"
#include "vekweb_convwork.h"
#include "vekweb_doclink.h"
#include "vekweb_email.h"
#include "vekweb_escape.h"
#include "vekweb_exec.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_output.h"

namespace {

constexpr uint32_t kUtf8 = 1208;

// The keys of an index line, in the order a line's name is matched against them.
enum Key { kCodepage, kGroupOffset, kGroupLength, kDocName, kDocOffset, kDocLength, kNumKeys };
constexpr const char* kKeys[kNumKeys] = {
    "CODEPAGE:",          "GROUP_OFFSET:",        "GROUP_LENGTH:",
    "EMBEDDED_DOC_NAME:", "EMBEDDED_DOC_OFFSET:", "EMBEDDED_DOC_LENGTH:"};

// A place or length of the index: -1 when missing or not a number the document can hold.
int64_t Place(const char* value) {
  if (value == nullptr || value[0] == '\0') return -1;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(value, &end, 10);
  if (errno != 0 || end == value || v < 0 || v > UINT32_MAX) return -1;
  return v;
}

// Whether [offset, offset + length) lies inside `size` bytes; no sum can overflow.
bool Inside(int64_t offset, int64_t length, uint64_t size) {
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(offset);
}

// The whole of file `path` in a new buffer (malloc) with a zero byte after it; null when it
// cannot be read or is too large for a document.
char* ReadWhole(const std::string& path, uint32_t* size) {
  *size = 0;
  std::string bytes;
  if (!vek::www::ReadWholeFile(path, &bytes) || bytes.size() >= UINT32_MAX) return nullptr;
  auto* buf = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (buf == nullptr) return nullptr;
  std::memcpy(buf, bytes.data(), bytes.size());
  buf[bytes.size()] = '\0';
  *size = static_cast<uint32_t>(bytes.size());
  return buf;
}

// One run of the e-mail program in a private directory, which goes with all that the
// gateway or the program put into it on every road. `*err` receives the errno of a failure.
char* RunInPrivateDir(CONFIG* cfg, SESSION* session, uint32_t* indexSize, int* err) {
  vek::www::ConversionDir dir(cfg->szTempDir, session->szTempPrefix);
  if (!dir.ok()) {
    *err = errno;
    if (cfg->bLog) log_message(cfg, "email: unable to make a directory in '%s'", cfg->szTempDir);
    return nullptr;
  }
  const std::string message = dir.NewName("msg");
  const std::string index = dir.NewName("idx");
  const std::string output = dir.NewName("out");
  if (message.empty() || index.empty() || output.empty()) {
    *err = errno;
    return nullptr;
  }
  // A short write is a failure: the program never runs on a cut message.
  const char* doc = session->pDocData != nullptr ? session->pDocData : "";
  const size_t doc_size = session->pDocData != nullptr ? session->DocDataSize : 0;
  if (vek::www::WriteNewFile(message, doc, doc_size) != vek::www::WriteResult::kOk) {
    *err = errno;
    if (cfg->bLog)
      log_message(cfg, "email: unable to open '%s', errno = %d", message.c_str(), *err);
    return nullptr;
  }
  const std::string m = "-m " + message;
  const std::string o = "-o " + output;
  const std::string i = "-i " + index;
  const int rc = VekWeb_CallExe(cfg, kVekemailProgram, {m.c_str(), o.c_str(), i.c_str()});
  if (rc != 0) {
    *err = errno;
    if (cfg->bLog)
      log_message(cfg, "email: unable to invoke vekemail, rc = %d, errno = %d", rc, *err);
    return nullptr;
  }
  uint32_t size = 0;
  char* text = ReadWhole(index, &size);
  if (text == nullptr) {
    *err = errno;
    if (cfg->bLog) log_message(cfg, "email: unable to read '%s', errno = %d", index.c_str(), *err);
    return nullptr;
  }
  uint32_t new_size = 0;
  char* converted = ReadWhole(output, &new_size);
  std::free(session->pDocData);
  session->pDocData = converted;
  session->DocDataSize = converted != nullptr ? new_size : 0;
  *indexSize = size;
  return text;
}

struct ImageType {
  char letter;
  const char* key;
  const char* mime;
  const char* extension;
};

constexpr ImageType kImageTypes[] = {
    {'B', "BMP", "image/bmp", "bmp"},   {'F', "JFIF", "image/jpeg", "jpg"},
    {'G', "GIF", "image/gif", "gif"},   {'Q', "PNG", "image/png", "png"},
    {'T', "TIFF", "image/tiff", "tif"}, {'X', "PCX", "image/pcx", "pcx"},
};
constexpr ImageType kUnknownType = {'\0', "UNKNOWN", "application/unknown", "unk"};

const ImageType& LookUp(char letter) {
  for (const ImageType& t : kImageTypes) {
    if (t.letter == letter) return t;
  }
  return kUnknownType;
}

}  // namespace

int Util_GetImageExtAndMimeType(CONFIG* cfg, SESSION* /*session*/, char type, char** extension,
                                char** mimeType) {
  *extension = nullptr;
  *mimeType = nullptr;
  const ImageType& t = LookUp(type);
  char mime[256];
  ArcPROF_BufferGetPrivateProfileString("mimetypes", t.key, t.mime, mime, sizeof mime,
                                        cfg->pIniFileBuf);
  const char* ext = std::strcmp(mime, "image/Zel_Varnel") == 0 ? "tif" : t.extension;
  *extension = strdup(ext);
  *mimeType = strdup(mime);
  if (*extension == nullptr || *mimeType == nullptr) {
    std::free(*extension);
    std::free(*mimeType);
    *extension = nullptr;
    *mimeType = nullptr;
    return -1;
  }
  return 0;
}

int VekWebP_ReadEmailIndex(const char* text, EMAIL_INDEX* index) {
  *index = EMAIL_INDEX{};
  std::string copy = text != nullptr ? text : "";
  std::string doc_name;
  bool have_name = false;
  int64_t doc_offset = -1;
  for (char* next = copy.data(); next != nullptr;) {
    char* name = nullptr;
    char* value = nullptr;
    getLine(next, ':', &name, &value, &next);
    if (value == nullptr) continue;  // no ':' in the line
    int key = 0;
    while (key < kNumKeys && std::strstr(kKeys[key], name) == nullptr) ++key;
    switch (key) {
      case kCodepage:
        index->CodePage = value[0] != '\0' ? static_cast<int32_t>(std::atoi(value)) : 0;
        break;
      case kGroupOffset:
        index->GroupOffset = Place(value);
        break;
      case kGroupLength:
        index->GroupLength = Place(value);
        break;
      case kDocName:
        // A name line without a value leaves the next attachment without a name.
        doc_name = value;
        have_name = value[0] != '\0';
        break;
      case kDocOffset:
        doc_offset = Place(value);
        break;
      case kDocLength: {
        const int64_t length = Place(value);
        if (!have_name || doc_offset == -1 || length == -1 || length == 0) return 1;
        EMAIL_ATTACHMENT a;
        a.LinkName = doc_name;
        const size_t dot = doc_name.rfind('.');
        a.Name = doc_name.substr(0, dot);
        a.Extension = dot == std::string::npos ? "---" : doc_name.substr(dot + 1);
        a.offset = static_cast<uint32_t>(doc_offset);
        a.length = static_cast<uint32_t>(length);
        index->Attachments.push_back(std::move(a));
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

char* Util_RunVekemail(CONFIG* cfg, SESSION* session, uint32_t* indexSize) {
  *indexSize = 0;
  int err = 0;
  char* text = RunInPrivateDir(cfg, session, indexSize, &err);
  // The directory is gone by now; the caller shows the failure's own errno.
  if (text == nullptr) errno = err;
  return text;
}

int Util_ConvertEmail2Html(CONFIG* cfg, SESSION* session, CsvServer* server, CsvFolder* folder,
                           CsvHit* hit, const char* index, const char* data, uint32_t size) {
  OutputDriver* out = session->pOutDrv;
  // The page is written in UTF-8, the body converted to it: no second conversion at the end.
  out->setOutputCP(kUtf8);
  out->setInputCP(kUtf8);
  read_html_header(cfg, session);
  EMAIL_INDEX idx;
  if (VekWebP_ReadEmailIndex(index, &idx) != 0) {
    read_html_footer(cfg, session);
    return 1;
  }
  if (data != nullptr && Inside(idx.GroupOffset, idx.GroupLength, size)) {
    // The body with its terminator, converted together.
    std::string body(data + idx.GroupOffset, static_cast<size_t>(idx.GroupLength));
    body.push_back('\0');
    char* conv = nullptr;
    size_t conv_size = 0;
    if (Util_Convert(session, static_cast<uint32_t>(idx.CodePage), kUtf8, body.data(), body.size(),
                     &conv, &conv_size) == ARCICONV_OKAY) {
      // The message's text is shown, never interpreted as markup.
      for (char* next = conv; next != nullptr;) {
        const char* line = getLine(next, '\0', nullptr, nullptr, &next);
        if (next == nullptr && line[0] == '\0') break;  // the rest after the last line end
        std::string html = Util_EscapeHtmlText(line);
        html += "<br>\n";
        out->addItemBySize(html.data(), html.size());
      }
      std::free(conv);
    }
  }
  const std::string id =
      VekWebP_DocIdText(server, folder, hit, nullptr, 0, 0, 0, 0, session->bAddFieldsToDocid);
  for (const EMAIL_ATTACHMENT& a : idx.Attachments) {
    char* link = Util_BuildDocLink(cfg, session, hit, session->szFolder, id.c_str(),
                                   session->cgi.SCRIPT_NAME, a.LinkName.c_str(), a.Name.c_str(),
                                   a.Extension.c_str(), a.offset, a.length, "r");
    if (link == nullptr) continue;  // too long: left out (logged)
    std::string key = a.Extension;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char icon[256];
    ArcPROF_BufferGetPrivateProfileString("attachment images", key.c_str(), "tesk_att.gif", icon,
                                          sizeof icon, cfg->pIniFileBuf);
    VekWebP_AddPartEntry(cfg, session, link, icon, a.LinkName.c_str());
    std::free(link);
  }
  read_html_footer(cfg, session);
  return 0;
}

void Util_GetEmailAttachment(CONFIG* /*cfg*/, SESSION* session, uint32_t offset, uint32_t length) {
  OutputDriver* out = session->pOutDrv;
  out->setInputCP(kUtf8);
  out->setOutputCP(kUtf8);
  if (session->pDocData != nullptr && Inside(offset, length, session->DocDataSize))
    out->addItemBySize(session->pDocData + offset, length);
}
