// AFP to PDF through the outside converter (the library "afp2pdf_shr" or the program
// "afp2pdf"), and the Xenos program "js" that turns AFP, line data and Metacode into PDF,
// HTML, XML or AFP, driven by a parameter file and a script.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "arcos.h"
#include "arcprof.h"
#include "vekweb.h"
#include "vekweb_afp.h"
#include "vekweb_afpopts.h"
#include "vekweb_convwork.h"
#include "vekweb_exec.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"

namespace {

using vek::www::HeapText;
using vek::www::InDir;
using vek::www::Library;
using vek::www::WriteResult;

// Text longer than size - 1 characters is cut, and the result is terminated either way, so a long
// path cannot run past its option field.
void Copy(char* dest, size_t size, const std::string& text) {
  std::snprintf(dest, size, "%s", text.c_str());
}

// The converter's entry points are asked by name from its own lookup function, not from the
// loader. The cast checks nothing, so Fn has to match the function that the name stands for.
template <typename Fn>
Fn Entry(A2PGetFuncPtrFn get, const char* name) {
  return reinterpret_cast<Fn>(get(name));
}

// Loads the converter, joins resources and document into one buffer and calls start, xform and end
// on it in that order, handing the PDF to the output driver before end. A library or entry point
// that cannot be found gives message 424 and 1; input that is too long gives 1 with a log line
// only.
int PdfByLibrary(CONFIG* cfg, SESSION* s, const std::string& image_map,
                 const std::string& options_file, int rotation, const char* res, uint32_t res_size,
                 const char* doc, uint32_t doc_size) {
  const bool log = cfg->bLog;
  auto opts = std::make_unique<A2PCvtOpts>();  // zero-filled
  int32_t pdf_len = 0;
  char* pdf_buf = nullptr;
  opts->iRotation = rotation;
  // The library reports its output through these two addresses, so pdf_len and pdf_buf have to
  // outlive both the xform and the end call. Left at 0 or null, they mean that there is no PDF to
  // send.
  opts->piPdfOutLen = &pdf_len;
  opts->ppPdfOutBuf = &pdf_buf;
  Copy(opts->szOptionsFile, sizeof opts->szOptionsFile, options_file);
  Copy(opts->szImageMapFile, sizeof opts->szImageMapFile, image_map);
  if (log) {
    log_message(cfg, "afp2pdf: iRotation = %d", opts->iRotation);
    log_message(cfg, "afp2pdf: szImageMapFile = '%s'", opts->szImageMapFile);
  }
  const std::string path = InDir(cfg->szAfp2PdfDir, "afp2pdf_shr");
  // The handle stays in scope to the end of the function, because start, xform and end point into
  // the loaded library.
  Library lib(ArcOS_LoadLibrary(path.c_str()));
  A2PDocStartFn start = nullptr;
  A2PXFormDocFn xform = nullptr;
  A2PDocEndFn end = nullptr;
  if (lib == nullptr) {
    if (log) log_message(cfg, "afp2pdf: failed to load library: '%s'", path.c_str());
  } else {
    auto get =
        ArcOS_FuncCast<A2PGetFuncPtrFn>(ArcOS_GetProcAddress(lib.get(), "A2PGetFuncPtr", nullptr));
    if (get != nullptr) {
      start = Entry<A2PDocStartFn>(get, "A2PDocStart");
      xform = Entry<A2PXFormDocFn>(get, "A2PXFormDoc");
      end = Entry<A2PDocEndFn>(get, "A2PDocEnd");
    }
    if ((start == nullptr || xform == nullptr || end == nullptr) && log)
      log_message(cfg, "afp2pdf: failed to get function pointer");
  }
  // The three pointers begin as null, so this one test covers a library that did not load, a
  // missing lookup function and a missing entry point.
  if (start == nullptr || xform == nullptr || end == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 424, {"afp2pdf_shr"});
    return 1;
  }
  // The library takes the length as a 32-bit count.
  const size_t res_len = res != nullptr ? res_size : 0;
  // A null pointer counts as length 0 whatever size came with it, so the appends below never read
  // through it.
  const size_t doc_len = doc != nullptr ? doc_size : 0;
  // Resources of 1,500,000,000 bytes and a document of 1,000,000,000 make 2,500,000,000, more than
  // the 2,147,483,647 an int32_t can hold. The test stands before the reserve, so such input is
  // refused without allocating room for it.
  if (res_len + doc_len > static_cast<size_t>(INT32_MAX)) {
    if (log) log_message(cfg, "No valid data to transform!");
    return 1;
  }
  std::string joined;
  joined.reserve(res_len + doc_len);
  // Resources go in front of the document, the same order Xenos uses for AFP.
  if (res_len != 0) joined.append(res, res_len);
  if (doc_len != 0) joined.append(doc, doc_len);
  // The joined buffer is not changed or freed until after end, so the bytes given to start stay in
  // place as long as the handle is in use.
  void* handle = start(joined.data(), static_cast<int32_t>(joined.size()), cfg->szAfp2PdfDir);
  if (handle != nullptr) {
    xform(handle, opts.get());
    if (pdf_buf != nullptr && pdf_len > 0) {
      s->pOutDrv->setContentType("application/pdf");
      s->pOutDrv->addData(pdf_buf, static_cast<size_t>(pdf_len));
    }
    end(handle, opts.get());
  }
  return 0;
}

// Does the conversion through files: document and resources are written to a working directory,
// the program runs on them, and the file it leaves is read back. An empty document returns 0 at
// once, with no output. A nonzero status from the program is returned unchanged.
int PdfByProgram(CONFIG* cfg, SESSION* s, const std::string& options_file, int rotation,
                 const char* res, uint32_t res_size, const char* doc, uint32_t doc_size) {
  const bool log = cfg->bLog;
  if (doc == nullptr || doc_size == 0) return 0;
  vek::www::ConversionDir dir(cfg->szTempDir, "XQA2P");
  const std::string doc_file = dir.NewName(s->szTempPrefix);
  const std::string out_file = dir.NewName(s->szTempPrefix);
  if (doc_file.empty() || out_file.empty()) {
    if (log) log_message(cfg, "No valid data to transform!");
    return 1;
  }
  // A document cut short is never converted.
  switch (vek::www::WriteNewFile(doc_file, doc, doc_size)) {
    case WriteResult::kOk:
      break;
    case WriteResult::kOpenFailed:
      if (log) log_message(cfg, "open failed - '%s', errno = %d", doc_file.c_str(), errno);
      return 1;
    case WriteResult::kShortWrite:
      if (log) log_message(cfg, "Error writing doc data %d ", errno);
      return 1;
  }
  std::string res_file;
  // Without resources res_file stays empty, and that later leaves the -r option out.
  if (res != nullptr && res_size != 0) {
    res_file = dir.NewName(s->szTempPrefix);
    if (res_file.empty()) {
      if (log) log_message(cfg, "tempnam failed - '%s', errno = %d", dir.path().c_str(), errno);
      return 1;
    }
    switch (vek::www::WriteNewFile(res_file, res, res_size)) {
      case WriteResult::kOk:
        break;
      case WriteResult::kOpenFailed:
        if (log) log_message(cfg, "open failed - '%s', errno = %d", res_file.c_str(), errno);
        return 1;
      case WriteResult::kShortWrite:
        if (log) log_message(cfg, "Error writing resource data %d ", errno);
        return 1;
    }
  } else if (log) {
    log_message(cfg, "afp2pdf: No Resource Data");
  }
  const std::string program = InDir(cfg->szAfp2PdfDir, "afp2pdf");
  // Each option shares one string with its value, so a rotation of 90 gives "-t 90". The strings r
  // and i are empty when there is no file to name, and the argument list keeps five entries either
  // way.
  const std::string o = "-o " + out_file;
  const std::string t = "-t " + std::to_string(rotation);
  const std::string r = res_file.empty() ? std::string() : "-r " + res_file;
  const std::string i = options_file.empty() ? std::string() : "-i " + options_file;
  const int rc = VekWeb_CallExe(cfg, program.c_str(),
                                {o.c_str(), t.c_str(), r.c_str(), i.c_str(), doc_file.c_str()});
  if (rc != 0) {
    if (log) log_message(cfg, "exec failed, rc = %d, errno = %d", rc, errno);
    return rc;
  }
  std::string pdf;
  if (!vek::www::ReadWholeFile(out_file, &pdf)) {
    if (log) log_message(cfg, "open failed - '%s', errno = %d", out_file.c_str(), errno);
    return 1;
  }
  // Set only once the output has been read, so a failed run leaves the session's content type as
  // it was.
  s->pOutDrv->setContentType("application/pdf");
  s->pOutDrv->addData(pdf.data(), pdf.size());
  return 0;
}

// Compares without regard to case, so "PDF" and "pdf" both give application/pdf. A type outside
// the table, the empty one included, gives null, and Xenos then leaves the content type alone.
const char* XenosContentType(const std::string& type) {
  struct Row {
    const char* type;
    const char* mime;
  };
  static constexpr Row kRows[] = {{"pdf", "application/pdf"},
                                  {"html", "text/html"},
                                  {"xml", "text/xml"},
                                  {"afp", "application/afp"}};
  for (const Row& row : kRows)
    if (ArcOS_stricmp(type.c_str(), row.type) == 0) return row.mime;
  return nullptr;
}

// A file of the Xenos road that could not be made: message 169 with its name and errno.
int FileFailure(CONFIG* cfg, SESSION* s, const std::string& name, int err) {
  if (cfg->bLog)
    log_message(cfg, "Util_XenosConvert: unable to open '%s', errno = %d", name.c_str(), err);
  // The error number came in as a value, so the log call above cannot change what the message
  // reports.
  const std::string number = std::to_string(err);
  CmGuiIssueStrings(cfg, s, 0, 169, {name.c_str(), number.c_str()});
  return 1;
}

// Writes input, resources and parameters as files, runs "js" on them and sends its output to the
// session. The document type decides where resources go: in front of the document for 'A' and 'C',
// into their own file for 'M', nowhere for other types. Returns 0 on success, otherwise 1 or the
// program's status.
int Xenos(CONFIG* cfg, SESSION* s, CsvHit* hit, const char* res, uint32_t res_size, const char* doc,
          uint32_t doc_size) {
  const bool log = cfg->bLog;
  const char* ini = cfg->szXenosConfig;
  const std::string parm = Util_GetConverterValue(ini, hit, "ParmFile", "");
  const std::string script = Util_GetConverterValue(ini, hit, "ScriptFile", "");
  const std::string output_type = Util_GetConverterValue(ini, hit, "OutputType", "", 9);
  const std::string warning = Util_GetConverterValue(ini, hit, "WarningLevel", "");
  char remove_files[32] = "";
  ArcPROF_GetPrivateProfileString("default", "RemoveFiles", "1", remove_files, sizeof remove_files,
                                  ini);
  // An empty setting becomes 0, so only status 0 then counts as success. A WarningLevel of 4
  // accepts 0 to 4 and rejects 5.
  const int warning_level = std::atoi(warning.c_str());
  // Without a hit the type is 'N', which matches none of the branches below, so resources are
  // ignored.
  const CsvDocType type = hit != nullptr ? CsvGetDocTypeForHit(hit) : 'N';

  vek::www::ConversionDir dir(cfg->szTempDir, "xenos");
  // Without removal the files stay for inspection, and with them their directory.
  if (std::atoi(remove_files) == 0) dir.Keep();
  // All five names are made before the first file is written, so a failure here leaves no partial
  // set behind.
  const std::string in_file = dir.NewName("xin");
  const std::string report_file = dir.NewName("xre");
  const std::string out_file = dir.NewName("xot");
  const std::string res_file = dir.NewName("xrs");
  const std::string parm_file = dir.NewName("xpr");
  if (in_file.empty() || report_file.empty() || out_file.empty() || res_file.empty() ||
      parm_file.empty()) {
    if (log) log_message(cfg, "Util_XenosConvert: unable to create filenames");
    return 1;
  }
  if (log) log_message(cfg, "Data Size Received = %u", doc_size);
  const size_t res_len = res != nullptr ? res_size : 0;
  const size_t doc_len = doc != nullptr ? doc_size : 0;
  std::string input;
  if (type == 'A' || type == 'C') {
    if (log) {
      log_message(cfg, "Data Type = AFP, combine data/resource file");
      log_message(cfg, "Data type = AFP [%zu] resource bytes", res_len);
    }
    if (res_len != 0) input.append(res, res_len);
  }
  if (doc_len != 0) input.append(doc, doc_len);
  if (vek::www::WriteNewFile(in_file, input.data(), input.size()) != WriteResult::kOk)
    return FileFailure(cfg, s, in_file, errno);
  input.clear();

  if (type == 'M') {
    if (log) {
      log_message(cfg, "Data Type = Meta, separate resource file");
      log_message(cfg, "Data type = Meta [%zu] resource bytes", res_len);
    }
    if (res_len != 0) {
      // The resource file gets the records without their two-byte length prefixes, which is why
      // the size written can be smaller than the size received.
      const std::string stripped =
          Util_StripMetacodeResources(reinterpret_cast<const uint8_t*>(res), res_len);
      if (log) log_message(cfg, "Resource Size Received = %zu", res_len);
      if (vek::www::WriteNewFile(res_file, stripped.data(), stripped.size()) != WriteResult::kOk)
        return FileFailure(cfg, s, res_file, errno);
      if (log) log_message(cfg, "Resource Size Written = %zu", stripped.size());
    } else if (log) {
      log_message(cfg, "Resource Size = 0");
    }
  }

  // With ParmFile "a.par" and ScriptFile "b.dms" the file holds two lines: fdJobParm = 'a.par' and
  // fdDmScript = 'b.dms'.
  const std::string parm_text = "fdJobParm = '" + parm + "'\n" + "fdDmScript = '" + script + "'\n";
  if (vek::www::WriteNewFile(parm_file, parm_text.data(), parm_text.size()) != WriteResult::kOk)
    return FileFailure(cfg, s, parm_file, errno);

  // No separator is added here, so szXenosDir has to end with its own: "/x/" gives "/x/js".
  const std::string program = std::string(cfg->szXenosDir) + "js";
  const std::string a_parm = "-parm=" + parm_file;
  const std::string a_report = "-report=" + report_file;
  const std::string a_in = "-scriptvar=inputfile=" + in_file;
  const std::string a_out = "-scriptvar=outputfile=" + out_file;
  const std::string a_res = type == 'M' ? "-scriptvar=resourcefile=" + res_file : std::string();
  bool signaled = false;
  const int rc = VekWebP_CallExe(
      cfg, program.c_str(),
      {a_parm.c_str(), a_report.c_str(), a_in.c_str(), a_out.c_str(), a_res.c_str()}, &signaled);
  // Saved at once, because the log call that follows may change errno before it is reported.
  const int err = errno;
  if (log) log_message(cfg, "VekWeb_CallExe rc =%d", rc);
  int result = 0;
  // A program ended by a signal has not finished its output, whatever status counts as
  // success.
  if (rc < 0 || rc > warning_level || signaled) {
    const std::string number = std::to_string(err);
    CmGuiIssueStrings(cfg, s, 1, 546, {program.c_str(), number.c_str()});
    if (log)
      log_message(cfg, "Util_XenosConvert: unable to invoke exe, rc = %d, errno = %d", rc, err);
    // A run ended by a signal can arrive here with rc 0; returning 1 keeps it from looking like
    // success.
    result = rc != 0 ? rc : 1;
  } else {
    std::string output;
    if (!vek::www::ReadWholeFile(out_file, &output)) {
      result = FileFailure(cfg, s, out_file, errno);
    } else {
      if (const char* mime = XenosContentType(output_type); mime != nullptr)
        s->pOutDrv->setContentType(mime);
      s->pOutDrv->addData(output.data(), output.size());
    }
  }
  // The report is logged after good and failed runs alike, and while dir is still in scope, since
  // the report file lies in that directory.
  if (log) log_file(cfg, report_file.c_str());
  return result;
}

}  // namespace

// Takes over pDocData: doc owns it from the first line, so the caller must not use or free it
// afterwards, while pResData stays the caller's. The bA2PUseExe setting picks program or library,
// and only the library is given the image map.
int Util_ConvertAfp2Pdf(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                        uint32_t ResSize, char* pDocData, uint32_t DocSize) {
  HeapText doc(pDocData);
  const char* ini = cfg->szAfp2PdfConfig;
  const std::string image_map = Util_GetConverterValue(ini, hit, "ImageMapFile", "");
  const std::string options_file = Util_GetConverterValue(ini, hit, "OptionsFile", "");
  const int rotation = Util_ConverterRotation(session);
  if (cfg->bA2PUseExe)
    return PdfByProgram(cfg, session, options_file, rotation, pResData, ResSize, doc.get(),
                        DocSize);
  return PdfByLibrary(cfg, session, image_map, options_file, rotation, pResData, ResSize, doc.get(),
                      DocSize);
}

int Util_XenosConvert(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                      uint32_t ResSize, char* pDocData, uint32_t DocSize) {
  HeapText doc(pDocData);
  const int result = Xenos(cfg, session, hit, pResData, ResSize, doc.get(), DocSize);
  doc.reset();
  if (cfg->bLog) log_message(cfg, "XenosConvert returning = %d", result);
  return result;
}

// Drops the length prefix of each record and joins the contents: 00 03 41 42 43 00 01 44 becomes
// 41 42 43 44. Data shorter than two bytes, or starting with two zero bytes, is returned
// unchanged.
std::string Util_StripMetacodeResources(const uint8_t* data, size_t size) {
  if (data == nullptr) return {};
  if (size < 2 || (data[0] == 0 && data[1] == 0))
    return std::string(reinterpret_cast<const char*>(data), size);
  std::string out;
  size_t at = 0;
  // The position never passes size, so the subtraction cannot wrap. Even a record of length 0
  // moves it on by two, so the loop ends; a single byte left over at the end is dropped.
  while (size - at >= 2) {
    // The high byte comes first and the length does not count the prefix itself: 01 02 means 258
    // bytes of content.
    const size_t len = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    at += 2;
    // A record cut short by the end of the data gives what there is of it.
    const size_t take = len < size - at ? len : size - at;
    out.append(reinterpret_cast<const char*>(data + at), take);
    at += take;
  }
  return out;
}
