// Wildcard matching of index values, as query conditions with LIKE and choice lists use it.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "arcutil.h"

namespace {

// Kinds of compiled pattern element.
enum ExpType : int {
  kAnyRun = 0,   // '%' or '*': any run of characters, none included
  kOneRun = 1,   // a run of '_' or '?': up to `max` characters
  kLiteral = 2,  // one character that must be there
  kEnd = 3,      // the string must be used up
};

struct exp_ele {
  ExpType type;
  char c;   // kLiteral: the character
  int max;  // kOneRun: the length of the run
};

bool IsAnyRun(char c) { return c == '%' || c == '*'; }
bool IsOneChar(char c) { return c == '_' || c == '?'; }
bool IsWildcard(char c) { return IsAnyRun(c) || IsOneChar(c); }

// Compiles a pattern into at most one element per character plus the end element. An
// any-run swallows every wildcard next to it, since a run of optional characters beside it
// adds nothing.
std::vector<exp_ele> make_exp(std::string_view s) {
  std::vector<exp_ele> exp;
  exp.reserve(s.size() + 1);
  size_t i = 0;
  while (i < s.size()) {
    if (IsAnyRun(s[i])) {
      while (i < s.size() && IsWildcard(s[i])) ++i;
      exp.push_back({kAnyRun, 0, 0});
    } else if (IsOneChar(s[i])) {
      size_t j = i;
      while (j < s.size() && IsOneChar(s[j])) ++j;
      if (j < s.size() && IsAnyRun(s[j])) {
        while (j < s.size() && IsWildcard(s[j])) ++j;
        exp.push_back({kAnyRun, 0, 0});
      } else {
        exp.push_back({kOneRun, 0, static_cast<int>(j - i)});
      }
      i = j;
    } else {
      exp.push_back({kLiteral, s[i], 0});
      ++i;
    }
  }
  exp.push_back({kEnd, 0, 0});
  return exp;
}

// Follows every way of matching at once instead of going back and trying again, so that no
// pattern can make the work grow beyond its length times the string's (patterns come from
// users' search values). A state is an element together with how many characters a run of
// single-character wildcards has taken so far.
class Matcher {
 public:
  explicit Matcher(const std::vector<exp_ele>& exp) : exp_(exp) {
    first_.reserve(exp.size() + 1);
    size_t states = 0;
    for (const exp_ele& e : exp) {
      first_.push_back(states);
      states += e.type == kOneRun ? static_cast<size_t>(e.max) + 1 : 1;
    }
    first_.push_back(states);
    element_.resize(states);
    for (size_t e = 0; e < exp.size(); ++e)
      for (size_t s = first_[e]; s < first_[e + 1]; ++s) element_[s] = e;
  }

  bool Matches(std::string_view n) const {
    std::vector<char> now(element_.size(), 0), next(element_.size(), 0);
    now[0] = 1;
    Close(now);
    for (const char ch : n) {
      std::fill(next.begin(), next.end(), 0);
      bool alive = false;
      for (size_t s = 0; s < now.size(); ++s) {
        if (!now[s]) continue;
        const size_t e = element_[s];
        const exp_ele& ele = exp_[e];
        size_t to = kNone;
        switch (ele.type) {
          case kLiteral:
            if (ele.c == ch) to = first_[e + 1];
            break;
          case kAnyRun:
            to = s;
            break;
          case kOneRun:
            if (s + 1 < first_[e + 1]) to = s + 1;
            break;
          case kEnd:
            break;
        }
        if (to != kNone) {
          next[to] = 1;
          alive = true;
        }
      }
      if (!alive) return false;
      Close(next);
      now.swap(next);
    }
    return now[first_[exp_.size() - 1]] != 0;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Adds the states reachable without taking a character: past an any-run or a run of
  // single-character wildcards to the next element. Such steps only go forward, so one
  // pass in order reaches them all.
  void Close(std::vector<char>& set) const {
    for (size_t s = 0; s < set.size(); ++s) {
      if (!set[s]) continue;
      const size_t e = element_[s];
      if (exp_[e].type == kAnyRun || exp_[e].type == kOneRun) set[first_[e + 1]] = 1;
    }
  }

  const std::vector<exp_ele>& exp_;
  std::vector<size_t> first_;    // first state of each element, and the number of states
  std::vector<size_t> element_;  // element of each state
};

}  // namespace

int ArcUTIL_Substring(const char* s, const char* n) {
  if (s == nullptr || n == nullptr) return 0;
  const size_t length = std::strlen(s);
  // A longer pattern matches nothing rather than being cut, which would widen the search.
  if (length > static_cast<size_t>(ARCUTIL_MAX_PATTERN)) return 0;
  try {
    const std::vector<exp_ele> exp = make_exp(std::string_view(s, length));
    return Matcher(exp).Matches(n) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
