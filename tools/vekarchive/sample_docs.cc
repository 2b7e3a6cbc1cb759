/*
 * Builds sample documents in memory, byte by byte: paged text, PDF, AFP pages and resources, GIF,
 * TIFF, a mail with an attachment and a compound text. Each builder returns a finished string,
 * writes no file and keeps nothing between calls. The binary formats rest on small helpers that
 * append numbers in big-endian order for AFP and little-endian order for GIF and TIFF, and AFP
 * text is turned into EBCDIC first. Many bytes are lengths or offsets of other bytes, so a change
 * to one part has to be followed into the numbers that describe it. Separately, InitInfo prepares
 * the settings a client services session starts with.
 */
#include "sample_docs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vekarchive {
namespace {

// Keeps only the low 16 bits; anything above them is dropped without notice.
void U16Be(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
  out->push_back(static_cast<char>(v & 0xFF));
}
void U16Le(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first: 0x01020304 is written as 04 03 02 01.
void U32Le(std::string* out, uint32_t v) {
  U16Le(out, v & 0xFFFF);
  U16Le(out, v >> 16);
}

// Code page 037 of the printable ASCII characters 0x20 to 0x7E.
constexpr unsigned char kEbcdic[95] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1};

// The table starts at the space, so 'A' (0x41) is entry 33, 0xC1. Any other byte becomes 0x40, the
// EBCDIC space, which keeps the output as long as the input; the lengths in Name8 and Afp count on
// that. The loop variable is unsigned so that bytes above 0x7F do not turn negative.
std::string Ebcdic(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    out.push_back(static_cast<char>(c >= 0x20 && c <= 0x7E ? kEbcdic[c - 0x20] : 0x40));
  }
  return out;
}

// One structured field: the introducer 0x5A, its length (the eight bytes of length, id,
// flags and sequence number, and the data), the three-byte id, flags 0, sequence 0, data.
void Field(std::string* out, uint32_t id, const std::string& data) {
  out->push_back(static_cast<char>(0x5A));
  // The 0x5A is not counted: a field with just an eight-byte name has length 16. Data may have at
  // most 65,527 bytes, or the length no longer fits.
  U16Be(out, static_cast<uint32_t>(8 + data.size()));
  out->push_back(static_cast<char>((id >> 16) & 0xFF));
  out->push_back(static_cast<char>((id >> 8) & 0xFF));
  out->push_back(static_cast<char>(id & 0xFF));
  out->append(3, '\0');
  out->append(data);
}

// Begin and end ids of a pair differ only in the middle byte, A8 against A9; the last byte tells
// the kind of object.
constexpr uint32_t kBeginDocument = 0xD3A8A8;
constexpr uint32_t kEndDocument = 0xD3A9A8;
constexpr uint32_t kBeginPage = 0xD3A8AF;
constexpr uint32_t kEndPage = 0xD3A9AF;
constexpr uint32_t kPresentationText = 0xD3EE9B;
constexpr uint32_t kBeginResourceGroup = 0xD3A8C6;
constexpr uint32_t kEndResourceGroup = 0xD3A9C6;
constexpr uint32_t kBeginResource = 0xD3A8CE;
constexpr uint32_t kEndResource = 0xD3A9CE;
constexpr uint32_t kBeginCodePage = 0xD3A887;
constexpr uint32_t kCodePageDescriptor = 0xD3A687;
constexpr uint32_t kEndCodePage = 0xD3A987;

// Padded first and cut afterwards, so the result is always eight bytes: "PAGE1" gets three EBCDIC
// spaces, and a longer name loses its end.
std::string Name8(const std::string& name) { return Ebcdic((name + "        ").substr(0, 8)); }

// Parentheses delimit a PDF string and the backslash escapes, so "a(b" must be written as "a\(b".
std::string PdfEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string LineData(const std::vector<std::string>& lines,
                     const std::vector<size_t>& page_starts) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t p : page_starts) {
      if (p == i && i != 0) out.push_back('\f');
    }
    out += lines[i] + "\n";
  }
  return out;
}

// Objects are numbered in the order they are written: 1 catalog, 2 page tree, 3 font, then two for
// each page, 4 + 2i for the page and 5 + 2i for its content. References are written ahead of their
// targets, so the order of the calls must not change. The second page is object 6 with content 7.
std::string Pdf(const std::vector<std::string>& pages) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    // The offset is taken before the object is appended; the list's new size is then the object's
    // number, starting at 1.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const size_t n = pages.size();
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += (i ? " " : "") + std::to_string(4 + 2 * i) + " 0 R";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < n; ++i) {
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 "
        "R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string text = "BT /F1 18 Tf 72 720 Td (" + PdfEscape(pages[i]) + ") Tj ET";
    // The length is that of the escaped text and leaves out the line break before endstream.
    object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  const size_t xref = out.size();
  // One more than the objects written, because the table starts with the free entry 0.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    // A PDF cross-reference entry is exactly 20 bytes, hence the space before the line break;
    // readers find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Wraps each page in a begin and an end field with the same name, and all pages in one document.
std::string Afp(const std::vector<std::string>& pages) {
  std::string out;
  Field(&out, kBeginDocument, Name8("SAMPLE") + std::string(2, '\0'));
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string page = Name8("PAGE" + std::to_string(i + 1));
    Field(&out, kBeginPage, page);
    // Control sequences: absolute move baseline and inline (chained), then the text.
    const std::string text = Ebcdic(pages[i]);
    std::string ptx = "\x2B\xD3";
    // The length 4 counts itself, the type and two data bytes; the moves go to 200 and 144. An odd
    // type means that another sequence follows without a new prefix. The explicit string length
    // keeps the zero bytes.
    ptx += std::string("\x04\xD3\x00\xC8", 4);
    ptx += std::string("\x04\xC7\x00\x90", 4);
    // Counts itself, the type and the text, so 20 characters give 22. One byte holds it, which
    // limits a page's text to 253 characters. The even type 0xDA ends the chain.
    ptx.push_back(static_cast<char>(2 + text.size()));
    ptx.push_back(static_cast<char>(0xDA));
    ptx += text;
    Field(&out, kPresentationText, ptx);
    Field(&out, kEndPage, page);
  }
  Field(&out, kEndDocument, Name8("SAMPLE"));
  return out;
}

// Nests a code page in a resource in a resource group and closes them in reverse order, each end
// repeating its begin's name.
std::string AfpResources() {
  std::string out;
  Field(&out, kBeginResourceGroup, Name8("STMTRES"));
  const std::string cp = Name8("T1V10037");
  // Its name, two reserved bytes and the object type triplet (0x21) naming a code page (0x41).
  Field(&out, kBeginResource,
        cp + std::string(2, '\0') + std::string("\x0A\x21\x41", 3) + std::string(7, '\0'));
  Field(&out, kBeginCodePage, cp);
  // Its description, then the length of a graphic character id (8), the number of code
  // points (the 95 printable ones), the character set (697) and the code page (37).
  std::string cpd =
      Ebcdic((std::string("STATEMENT CODE PAGE") + std::string(32, ' ')).substr(0, 32));
  // In these bytes 0x5F is 95, 0x02B9 is 697 and 0x0025 is 37. With the 32-byte description the
  // data has 42 bytes.
  cpd += std::string("\x00\x08\x00\x00\x00\x5F\x02\xB9\x00\x25", 10);
  Field(&out, kCodePageDescriptor, cpd);
  Field(&out, kEndCodePage, cp);
  Field(&out, kEndResource, cp);
  Field(&out, kEndResourceGroup, Name8("STMTRES"));
  return out;
}

std::string Gif() {
  std::string out = "GIF89a";
  U16Le(&out, 16);
  U16Le(&out, 16);
  out += std::string("\x80\x00\x00", 3);              // global table of 2 colours
  out += std::string("\x1F\x3A\x66\xF5\xF0\xE1", 6);  // dark blue, cream
  out += std::string("\x2C\x00\x00\x00\x00", 5);
  U16Le(&out, 16);
  U16Le(&out, 16);
  out.push_back('\0');
  // A minimum size of 2 makes 4 the clear code and 5 the end code, and lets codes start at three
  // bits.
  out.push_back('\x02');  // LZW minimum code size
  // Codes of three bits: a clear code before every two pixels keeps the code width at three.
  std::string data;
  uint32_t acc = 0;
  int bits = 0;
  // Packs codes from the lowest bit up, as GIF wants; fewer than eight bits are left over after
  // each call.
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; x += 2) {
      put(4);
      for (int k = 0; k < 2; ++k) {
        const int px = x + k;
        // Colour 0 draws a border one pixel wide and a 6 by 6 square in the middle; everything
        // else is colour 1.
        const bool frame = y == 0 || y == 15 || px == 0 || px == 15;
        const bool square = y >= 5 && y <= 10 && px >= 5 && px <= 10;
        put(frame || square ? 0 : 1);
      }
    }
  }
  put(5);
  // The 128 pixel pairs take nine bits each and the end code three, 1155 bits in all: 144 full
  // bytes and this last, partly filled one.
  if (bits > 0) data.push_back(static_cast<char>(acc & 0xFF));
  // A sub-block starts with a one-byte length, so it can hold 255 bytes at most. The empty block
  // after the loop ends the image data.
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    out.push_back(static_cast<char>(block.size()));
    out += block;
  }
  out.push_back('\0');
  out.push_back(';');
  return out;
}

std::string Tiff() {
  constexpr uint32_t kEntries = 12;
  constexpr uint32_t kIfd = 8;
  // Offsets are worked out before anything is written: the directory at 8, the resolutions at 8 +
  // 2 + 144 + 4 = 158, the pixels at 174. kEntries must equal the number of entry calls below, or
  // all of these shift.
  constexpr uint32_t kRational = kIfd + 2 + kEntries * 12 + 4;
  constexpr uint32_t kData = kRational + 16;
  std::string out = "II";
  U16Le(&out, 42);
  U32Le(&out, kIfd);
  U16Le(&out, kEntries);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    U16Le(&out, tag);
    U16Le(&out, type);
    U32Le(&out, count);
    // Type 3 is a 16-bit value, placed in the first half of the four-byte slot. A type 5 value
    // needs eight bytes, so its slot holds an offset instead.
    if (type == 3) {
      U16Le(&out, value);
      U16Le(&out, 0);
    } else {
      U32Le(&out, value);
    }
  };
  // TIFF wants the entries in ascending order of tag, so a new one goes in its place, not at the
  // end.
  entry(256, 3, 1, 8);              // width
  entry(257, 3, 1, 8);              // length
  entry(258, 3, 1, 8);              // bits per sample
  entry(259, 3, 1, 1);              // no compression
  entry(262, 3, 1, 1);              // black is zero
  entry(273, 4, 1, kData);          // strip offset
  entry(277, 3, 1, 1);              // samples per pixel
  entry(278, 3, 1, 8);              // rows per strip
  entry(279, 4, 1, 64);             // strip bytes
  entry(282, 5, 1, kRational);      // x resolution
  entry(283, 5, 1, kRational + 8);  // y resolution
  entry(296, 3, 1, 2);              // inches
  // No further directory follows.
  U32Le(&out, 0);
  // Two fractions of 72/1, eight bytes each: the 16 bytes that kData allows for.
  for (int i = 0; i < 2; ++i) {
    U32Le(&out, 72);
    U32Le(&out, 1);
  }
  for (int y = 0; y < 8; ++y) {
    // A diagonal grey ramp; its largest value, 14 * 18 = 252, still fits a byte.
    for (int x = 0; x < 8; ++x) out.push_back(static_cast<char>((x + y) * 18));
  }
  return out;
}

// Turns three bytes into four characters and pads a short last group, so "Ma" gives "TWE=". The
// casts to unsigned char keep bytes above 0x7F from spreading their sign bit over the group.
std::string Base64(const std::string& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kAlphabet[v & 63] : '=');
    col += 4;
    // 76 characters are 19 groups, or 57 bytes. The break after the loop is added only to an
    // unfinished line, so non-empty output ends in exactly one line break, and Mail can put its
    // closing boundary straight after it.
    if (col == 76) {
      out += "\r\n";
      col = 0;
    }
  }
  if (col != 0) out += "\r\n";
  return out;
}

// The boundary is fixed, so it must not occur in the body. It cannot occur in the attachment,
// because base64 has no underscore.
std::string Mail(const std::string& from, const std::string& to, const std::string& subject,
                 const std::string& body, const std::string& file, const std::string& attachment) {
  const std::string b = "=_vek_sample_boundary_1";
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
         "\r\nDate: Mon, 12 Jan 2026 09:30:00 +0100\r\nMessage-ID: <sample-1@varnel.example>"
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
         b + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n--" + b +
         "\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit"
         "\r\n\r\n" +
         body + "\r\n--" + b + "\r\nContent-Type: application/pdf; name=\"" + file +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
         "filename=\"" +
         file + "\"\r\n\r\n" + Base64(attachment) + "--" + b + "--\r\n";
}

// Body lines go in as they are, and offsets and lengths are copied from each Embedded, not worked
// out here.
std::string Compound(const std::vector<std::string>& body, const std::vector<Embedded>& parts) {
  std::string out = "XQ-Doc-Bgn\nXQ-Doc-Bdy-Bgn\n";
  for (const std::string& line : body) out += line + "\n";
  out += "XQ-Doc-Bdy-End\n";
  for (const Embedded& e : parts) {
    out += "XQ-Doc-Emb-Doc-Name=" + e.file + "\nXQ-Doc-Emb-Doc-Obj-Name=" + e.object +
           "\nXQ-Doc-Emb-Doc-Obj-Off=" + std::to_string(e.off) +
           "\nXQ-Doc-Emb-Doc-Obj-Len=" + std::to_string(e.len) +
           "\nXQ-Doc-Emb-Doc-Obj-CompOff=" + std::to_string(e.comp_off) +
           "\nXQ-Doc-Emb-Doc-Obj-CompLen=" + std::to_string(e.comp_len) + "\n";
  }
  out += "XQ-Doc-End\n";
  return out;
}

CsvInitInfo InitInfo() {
  // Zeroes the whole structure, so a setting not named below is zero or null.
  CsvInitInfo in{};
  in.GuiType = 'C';
  in.SupportFolders = 1;
  in.SupportNotes = 1;
  in.Codepage = 819;
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  const char* days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                        "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 12; ++i) {
    std::snprintf(in.FullMonthName[i], sizeof in.FullMonthName[i], "%s", months[i]);
    // The short names are the first three letters, "Sep" for September. Index 0 is January here
    // and Sunday below.
    std::snprintf(in.AbrvMonthName[i], sizeof in.AbrvMonthName[i], "%.3s", months[i]);
  }
  for (int i = 0; i < 7; ++i) {
    std::snprintf(in.FullDayName[i], sizeof in.FullDayName[i], "%s", days[i]);
    std::snprintf(in.AbrvDayName[i], sizeof in.AbrvDayName[i], "%.3s", days[i]);
  }
  std::strcpy(in.AmName, "AM");
  std::strcpy(in.PmName, "PM");
  std::strcpy(in.TimezoneInfo, "UTC0");
  std::strcpy(in.DefaultDateFormat, "%m/%d/%y");
  std::strcpy(in.DefaultTimeFormat, "%H:%M:%S");
  std::strcpy(in.DefaultDateTimeFormat, "%m/%d/%y %H:%M:%S");
  in.CharForDecimalPoint = '.';
  in.CharForThouSep = ',';
  std::strcpy(in.CharForToday, "t");
  std::strcpy(in.CharForDays, "d");
  std::strcpy(in.CharForMonths, "m");
  std::strcpy(in.CharForYears, "y");
  std::strcpy(in.CharForLatest, "l");
  in.pLocaleData = VEK_LOCALE_DIR;
  return in;
}

}  // namespace vekarchive
