// The viewers outside the gateway: the binary stream headers the viewer plug-in reads (all
// numbers big-endian), the information block at the head of a document for the viewer
// applets, the applet page with its applet or Java plug-in elements, and the script that
// finds out which applet version a browser can run.
#ifndef VEK_WWW_VEKWEB_VIEWER_H_
#define VEK_WWW_VEKWEB_VIEWER_H_

#include <cstddef>
#include <cstdint>

struct CONFIG;
struct SESSION;
class OutputDriver;

// Sizes on the wire.
inline constexpr size_t kDataHeaderSize = 12;
inline constexpr size_t kFirstSegmentHeaderSize = 30;  // prepared
inline constexpr size_t kFirstSegmentHeaderSent = 28;  // sent in a first answer
inline constexpr size_t kLineDataSize = 41;

// First in every plug-in stream.
struct DATAHEADER {
  char key[4];  // "JEX#"
  uint32_t version;
  int32_t segment_key;
};

struct FIRSTSEGMENTHEADER {
  char toc_comp;
  char resource_comp;
  char document_comp;
  uint32_t toc_len;
  uint32_t resource_len;
  char doc_type;
  char rotation;
  uint32_t zoom;
  float paper_width;
  float paper_length;
  char image_intensity;
  char image_color;
  char background_color;
  char print_perm;
  char copy_perm;
};

// Only for line data.
struct LINEDATA {
  uint32_t Size;  // 37
  char PrMode;
  char RecordFormat;
  uint32_t RecordLen;
  char CarriageControl;
  char TrcPresent;
  uint32_t CodePage;
  uint32_t NumPageHeaderRows;
  uint32_t NumFieldHeaderRows;
  char RecordDelimiter[17];
};

// Each writes its record field by field into `buffer`: 12, 30 and 41 bytes.
void WriteDataHeaderToBuf(const DATAHEADER* header, char* buffer);
void WriteFirstSegmentHeaderToBuf(const FIRSTSEGMENTHEADER* header, char* buffer);
void WriteLineDataToBuf(const LINEDATA* header, char* buffer);

// Writes the information block of the session's open document (nothing, and a log line,
// without one).
void Util_GetAppletInfo(CONFIG* cfg, SESSION* session);

// Writes the applet page for `pAppletName`; 0, or 1 after message 508.
int ArcWWW_ShowApplet(CONFIG* cfg, SESSION* session, const char* pAppletName);

// The applet element, or the Java plug-in's object and embed elements, for the document id
// `pDocHandle` (already in its link form).
void GenerateAppletTag(CONFIG* cfg, SESSION* session, const char* pAppletName,
                       const char* pDocHandle, OutputDriver* out);
void GeneratePluginTag(CONFIG* cfg, SESSION* session, const char* pAppletName,
                       const char* pDocHandle, OutputDriver* out);

// The detection script and the hidden "_version" field of the search form.
void writeDetectJavaPluginScript(SESSION* session);

#endif  // VEK_WWW_VEKWEB_VIEWER_H_
