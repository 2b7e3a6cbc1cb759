// Dumps of report-distribution records to the standard output, for diagnosis: a header, one
// line a field with the values of one record lined up, and an end line.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arccsrd.h"

namespace {

// Shown in place of a user's password, whatever the record holds.
constexpr char kPasswordMask[] = "********";

// The fields of one record: the header at once, the fields (their values lined up) when
// flushed, and the end line when it goes out of scope.
class Dump {
 public:
  // The name is printed right here and not kept, so callers do their null check before they build
  // a Dump; otherwise a missing record would get a header and an end line.
  explicit Dump(const char* name) { std::printf("\n\t>>>> Print %s:\n", name); }
  // Whatever was added since the last flush still has to come out ahead of the end line. After an
  // explicit Flush with nothing added, only the end line is printed.
  ~Dump() {
    Flush();
    std::printf("\t>>>> Print end...\n\n");
  }
  // A copy would print the remaining fields and the end line a second time from its own
  // destructor.
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  // Takes the text up to its terminator or `size` bytes, whichever comes first, so a fixed field
  // filled to its last byte is not read past its end. The text is copied, so the caller's buffer
  // may go away before the flush.
  Dump& Text(const char* label, const char* text, size_t size) {
    fields_.emplace_back(label, std::string(text, strnlen(text, size)));
    return *this;
  }
  // Takes the bound from the array type, so it serves character arrays inside a record; a plain
  // pointer needs the overload with an explicit size.
  template <size_t N>
  Dump& Text(const char* label, const char (&text)[N]) {
    return Text(label, text, N);
  }
  Dump& Num(const char* label, int64_t v) { return Fmt(label, "%" PRId64, v); }
  Dump& Hex(const char* label, uint32_t v) { return Fmt(label, "%x", v); }
  // A zero byte ends the formatted buffer at once, so an unset code shows as an empty value.
  Dump& Char(const char* label, uint8_t c) { return Fmt(label, "%c", c); }
  Dump& YesNo(const char* label, bool v) {
    fields_.emplace_back(label, v ? "YES" : "NO");
    return *this;
  }
  // The compiler can't check `fmt` here, so each caller must match it to its argument types. A
  // uint8_t is promoted to int on the way through, which is what %c expects.
  template <typename... A>
  Dump& Fmt(const char* label, const char* fmt, A... a) {
    // Longer results are cut to 63 characters. A 64-bit number needs at most 20, so numbers fit;
    // long text goes through Text instead.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a...);
    fields_.emplace_back(label, buf);
    return *this;
  }
  // A line of its own, outside the field layout.
  Dump& Line(std::string text) {
    // The empty label marks the entry for Flush, which then prints the text as it stands, without
    // prefix or padding.
    fields_.emplace_back("", std::move(text));
    return *this;
  }
  // Prints the fields collected so far (before a nested record's dump).
  void Flush() {
    size_t width = 16;
    // The 2 covers the colon and at least one space before the value. "include manifest" has 16
    // characters and widens its group to 18, while "create userid" needs 15 and stays at the
    // minimum of 16.
    for (const auto& f : fields_) width = std::max(width, f.first.size() + 2);
    for (const auto& [label, value] : fields_) {
      if (label.empty()) {
        std::printf("%s\n", value.c_str());
      } else {
        std::printf("\t**** %-*s%s\n", static_cast<int>(width), (label + ":").c_str(),
                    value.c_str());
      }
    }
    // Emptying the list keeps a later flush or the destructor from printing these fields again,
    // and lets the next group work out its own width.
    fields_.clear();
  }

 private:
  // Label and finished value of each pending field, in the order they will be printed.
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Prints a marker and answers true for a null record, so the print functions can return before a
// header appears.
bool Null(const void* p) {
  if (p != nullptr) return false;
  std::printf("\n\t>>>> POINTER NULL\n\n");
  return true;
}

}  // namespace

void print_ArcRDBanner(const ArcRDBanner* b) {
  if (Null(b)) return;
  Dump d("ArcRDBanner");
  d.Num("id", b->ban_id).Text("name", b->name).Text("description", b->desc);
  d.Text("create userid", b->create_userid).Num("create date", b->create_date);
  d.Text("update userid", b->upd_userid).Num("update date", b->upd_date);
  d.Char("type", b->type).Num("sequence", b->seq);
  // The cast to a pointer selects the overload with an explicit size, so the array's byte count
  // has to be passed along.
  d.Text("format", reinterpret_cast<const char*>(b->format), sizeof b->format);
}

void print_ArcRDReport(const ArcRDReport* r) {
  if (Null(r)) return;
  Dump d("ArcRDReport");
  d.Num("id", r->rept_id).Text("name", r->name).Text("description", r->desc);
  d.Text("create userid", r->create_userid).Num("create date", r->create_date);
  d.Text("update userid", r->upd_userid).Num("update date", r->upd_date);
  d.Num("sequence", r->seq).Char("type", r->type).Text("query", r->query);
  d.Num("folder ID", r->fid).Text("folder name", r->folder);
  d.Num("applgroup ID", r->agid).Text("applgroup name", r->applgroup);
  d.YesNo("must match", r->must_match != 0);
}

void print_ArcRDBundle(const ArcRDBundle* b) {
  if (Null(b)) return;
  Dump d("ArcRDBundle");
  d.Num("id", b->bund_id).Text("name", b->name).Text("description", b->desc);
  d.Text("create userid", b->create_userid).Num("create date", b->create_date);
  d.Text("update userid", b->upd_userid).Num("update date", b->upd_date);
  d.Hex("notify", b->notify).Hex("notify_mask", b->notify_mask).Num("notify_id", b->notify_id);
  d.Fmt("format", "%d", static_cast<int>(b->format));
  d.YesNo("include manifest", b->include_manifest != 0).Text("language", b->bundle_lang);
  d.Line("\t**** BANNERS:").Line("\t\t - Num banners = " + std::to_string(b->num_banners));
  // A nested dump prints its header immediately. Without this flush the banners would appear above
  // the bundle's own fields, which would still be waiting in `d`.
  d.Flush();
  // A count with a null array prints the count and no records: with num_banners 2 and banners
  // null, the dump says 2 and goes on to the reports.
  for (ArcIndex i = 0; i < b->num_banners && b->banners != nullptr; ++i) {
    print_ArcRDBanner(&b->banners[i]);
  }
  d.Line("\t**** REPORTS:").Line("\t\t - Num reports = " + std::to_string(b->num_reports));
  d.Flush();
  for (ArcIndex i = 0; i < b->num_reports && b->reports != nullptr; ++i) {
    print_ArcRDReport(&b->reports[i]);
  }
}

void print_ArcRDSchedule(const ArcRDSchedule* s) {
  if (Null(s)) return;
  static constexpr std::pair<ArcRDScheduleRepeat, const char*> kBits[] = {
      {ARCRD_REPEAT_FOREVER, "ARCRD_REPEAT_FOREVER"},
      {ARCRD_REPEAT_UNTIL, "ARCRD_REPEAT_UNTIL"},
      {ARCRD_REPEAT_ONCE, "ARCRD_REPEAT_ONCE"},
      {ARCRD_REPEAT_DAILY, "ARCRD_REPEAT_DAILY"},
      {ARCRD_REPEAT_WEEKLY, "ARCRD_REPEAT_WEEKLY"},
      {ARCRD_REPEAT_MONTHLY, "ARCRD_REPEAT_MONTHLY"},
      {ARCRD_REPEAT_LOAD, "ARCRD_REPEAT_LOAD"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", s->repeat);
  std::string repeat = std::string(hex) + "\t-> (";
  for (const auto& [bit, name] : kBits) {
    // Names follow the table's order, and a bit missing from the table shows only in the hex
    // number. A repeat of 0 gives "0", a tab and "-> ( )".
    if ((s->repeat & bit) != 0) repeat += std::string(" ") + name;
  }
  repeat += " )";
  Dump d("ArcRDSchedule");
  d.Num("id", s->sched_id).Text("name", s->name).Text("description", s->desc);
  d.Text("create userid", s->create_userid).Num("create date", s->create_date);
  d.Text("update userid", s->upd_userid).Num("update date", s->upd_date);
  d.YesNo("retry", s->retry_if_not_ready != 0);
  // Goes through Text because several names together can outgrow the 63 characters that Fmt keeps.
  d.Text("repeat", repeat.c_str(), repeat.size());
  d.Num("sc_day", s->sc_day).Num("sc_hour", s->sc_hour).Num("sc_min", s->sc_min);
  d.Num("start date", s->start_date).Num("end date", s->end_date);
}

void print_ArcRDDistribution(const ArcRDDist* r) {
  // The separator comes before the null check, so a null distribution still gets its dashed line.
  std::printf("%s\n", std::string(50, '-').c_str());
  if (Null(r)) return;
  Dump d("ArcRDDist");
  d.Num("id", r->dist_id).Num("bun_id", r->bund_id).Num("sched_id", r->sched_id);
  d.Char("sched_state", r->sched_state).Text("name", r->name).Text("description", r->desc);
  d.Text("create userid", r->create_userid).Num("create date", r->create_date);
  d.Text("update userid", r->upd_userid).Num("update date", r->upd_date);
  d.Hex("notify", r->notify).Hex("notify_mask", r->notify_mask).Num("notify_id", r->notify_id);
  d.Char("delivery", r->delivery);
  std::string ids = "\t\t - Recip_ids     = {";
  // Each entry after the first brings its own comma: ids 7 and 9 with states A and B give "{
  // (7,A), (9,B)}". With a null array the braces stay empty, though the count line still shows the
  // record's number.
  for (ArcIndex i = 0; i < r->num_recip_ids && r->recip_ids != nullptr; ++i) {
    char one[48];
    std::snprintf(one, sizeof one, "%s (%" PRId32 ",%c)", i > 0 ? "," : "",
                  r->recip_ids[i].recip_id, r->recip_ids[i].state);
    ids += one;
  }
  d.Line("\t**** RECIPIENT:").Line("\t\t - Num recip_ids = " + std::to_string(r->num_recip_ids));
  d.Line(ids + "}");
}

void print_ArcRDRecipient(const ArcRDRecipient* r) {
  if (Null(r)) return;
  Dump d("ArcRDRecipient");
  d.Num("id", r->recip_id).Char("state", r->state);
}

void print_ArcRDRecipInfo(const ArcRDRecipInfo* r) {
  if (Null(r)) return;
  Dump d("ArcRDRecipInfo");
  d.Line("\t**** USER:");
  // Each heading must be out before the nested record prints, or both headings would end up below
  // the user and the printer. A null user or printer leaves the null marker under its heading.
  d.Flush();
  print_ArcUser(r->user);
  d.Line("\t**** PRINTER:");
  d.Flush();
  print_ArcPrinter(r->printer);
}

void print_ArcUser(const ArcUser* u) {
  if (Null(u)) return;
  Dump d("ArcUser");
  d.Num("uid", u->uid).Text("userid", u->userid);
  d.Text("passwd", kPasswordMask).Text("name", u->name).Text("company", u->company);
  d.Text("phone", u->phone).Text("email", u->email).Text("description", u->desc);
}

void print_ArcPrinter(const ArcPrinter* p) {
  if (Null(p)) return;
  Dump d("ArcPrinter");
  d.Num("pid", p->pid).Text("name", p->name).Text("queue", p->queue).Char("type", p->type);
  d.Text("description", p->desc);
}

void print_ArcPrinterOptions(const ArcPrinterOptions* o) {
  if (Null(o)) return;
  Dump d("ArcPrinterOptions");
  d.Num("pid", o->id).Text("name", o->name).Char("type", o->type);
  // strlen and strnlen both need a real string, so a missing buffer is shown as an empty value. A
  // buffer that is present must be terminated, since its length comes from strlen.
  const char* buf = o->buf != nullptr ? o->buf : "";
  d.Text("BUF", buf, std::strlen(buf));
}

void print_ArcRDSystemOptions(const ArcRDSystemOptions* s) {
  if (Null(s)) return;
  Dump d("ArcRDSystemOptions");
  d.Char("run_state", s->run_state).Num("interval", s->interval);
  d.Num("max retries", s->max_retries).Text("SMTP", s->smtp).Text("from", s->from);
  d.Text("replyto", s->replyto).Text("attach", s->attach);
  d.Hex("processlog_mask", s->processlog_mask);
  d.Text("upd_userid", s->upd_userid).Num("upd_date", s->upd_date);
}
