/*
 * Implements the Json value type: factory functions set the type tag, Push and Set fill arrays and
 * objects, Get and its typed readers look up members, DumpTo renders indented text, and a private
 * recursive-descent Parser turns text back into a value. Objects keep their members as an ordered
 * vector of pairs, so output follows insertion order and every lookup is a linear scan. The parser
 * reads through a single position in the input and keeps the reason of its first failure, which
 * Parse reports together with that offset.
 */
#include "json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ravctl {

Json Json::Bool(bool b) {
  Json j;
  j.type_ = Type::Bool;
  j.bool_ = b;
  return j;
}

Json Json::Number(double n) {
  Json j;
  j.type_ = Type::Number;
  j.number_ = n;
  return j;
}

Json Json::String(const std::string& s) {
  Json j;
  j.type_ = Type::String;
  j.string_ = s;
  return j;
}

Json Json::Array() {
  Json j;
  j.type_ = Type::Array;
  return j;
}

Json Json::Object() {
  Json j;
  j.type_ = Type::Object;
  return j;
}

Json& Json::Push(Json v) {
  items_.push_back(std::move(v));
  return *this;
}

// The linear scan keeps the first position of a key: setting "a" to 3 on {"a":1,"b":2} gives
// {"a":3,"b":2}, and because the parser also goes through Set, a duplicate key in parsed text
// keeps its first place with its last value.
Json& Json::Set(const std::string& key, Json v) {
  for (auto& m : members_) {
    if (m.first == key) {
      m.second = std::move(v);
      return *this;
    }
  }
  members_.emplace_back(key, std::move(v));
  return *this;
}

const Json* Json::Get(const std::string& key) const {
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

bool Json::GetUnsigned(const std::string& key, uint64_t max, uint64_t* out) const {
  const Json* v = Get(key);
  if (v == nullptr || !v->is(Type::Number)) return false;
  const double n = v->number_;
  // !(n >= 0) also rejects NaN; with max 255, a value of 255 gives 255, while 256, -1 and 2.5 all
  // return false and leave *out untouched.
  if (!(n >= 0) || n > static_cast<double>(max) || std::floor(n) != n) return false;
  *out = static_cast<uint64_t>(n);
  return true;
}

bool Json::GetString(const std::string& key, std::string* out) const {
  const Json* v = Get(key);
  if (v == nullptr || !v->is(Type::String)) return false;
  *out = v->string_;
  return true;
}

namespace {

void Quote(const std::string& s, std::string* out) {
  *out += '"';
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Station texts are bytes, not UTF-8: each byte above 0x7E is
          // written as the Latin-1 character of that value.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          *out += buf;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

}  // namespace

void Json::DumpTo(std::string* s, int indent) const {
  // Children are indented two spaces beyond this value's indent and the closing bracket returns to
  // it, so {"a":[1]} dumps as {, then two spaces and "a": [, then four spaces and 1, then two
  // spaces and ], then }.
  const std::string pad(static_cast<size_t>(indent + 2), ' ');
  switch (type_) {
    case Type::Null: *s += "null"; break;
    case Type::Bool: *s += bool_ ? "true" : "false"; break;
    case Type::Number: {
      char buf[32];
      // Whole numbers below 2^53 in magnitude print with no fraction (3.0 as 3); others use 17
      // significant digits, enough to read back the same double (0.1 as 0.10000000000000001).
      if (std::floor(number_) == number_ && std::fabs(number_) < 9007199254740992.0)
        std::snprintf(buf, sizeof buf, "%.0f", number_);
      else
        std::snprintf(buf, sizeof buf, "%.17g", number_);
      *s += buf;
      break;
    }
    case Type::String: Quote(string_, s); break;
    case Type::Array:
      if (items_.empty()) {
        *s += "[]";
        break;
      }
      *s += "[\n";
      for (size_t i = 0; i < items_.size(); ++i) {
        *s += pad;
        items_[i].DumpTo(s, indent + 2);
        *s += i + 1 < items_.size() ? ",\n" : "\n";
      }
      *s += std::string(static_cast<size_t>(indent), ' ') + "]";
      break;
    case Type::Object:
      if (members_.empty()) {
        *s += "{}";
        break;
      }
      *s += "{\n";
      for (size_t i = 0; i < members_.size(); ++i) {
        *s += pad;
        Quote(members_[i].first, s);
        *s += ": ";
        members_[i].second.DumpTo(s, indent + 2);
        *s += i + 1 < members_.size() ? ",\n" : "\n";
      }
      *s += std::string(static_cast<size_t>(indent), ' ') + "}";
      break;
  }
}

std::string Json::Dump() const {
  std::string s;
  DumpTo(&s, 0);
  s += '\n';
  return s;
}

namespace {

// Values nested more than this many levels below the document fail, which bounds the recursion
// through Value, ObjectValue and ArrayValue.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(const std::string& t) : t_(t) {}

  // Whitespace may surround the single value, but anything else after it fails, so "1 2" is
  // reported as text after the document at offset 2.
  bool Document(Json* out, std::string* err) {
    Space();
    if (!Value(out, 0)) return Fail(err);
    Space();
    if (p_ != t_.size()) {
      why_ = "text after the document";
      return Fail(err);
    }
    return true;
  }

 private:
  // why_ was set by Error where the failure happened, and p_ is where reading stopped, so the
  // message carries that offset.
  bool Fail(std::string* err) {
    *err = why_ + " at offset " + std::to_string(p_);
    return false;
  }
  bool Error(const char* why) {
    why_ = why;
    return false;
  }
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  // compare against fewer remaining characters returns nonzero, so "tru" at the end fails; letters
  // after a complete word are caught by the caller's next check.
  bool Literal(const char* word) {
    const std::string w(word);
    if (t_.compare(p_, w.size(), w) != 0) return Error("unexpected character");
    p_ += w.size();
    return true;
  }

  bool Value(Json* out, int depth) {
    if (depth > kMaxDepth) return Error("nesting too deep");
    if (p_ >= t_.size()) return Error("unexpected end");
    const char c = t_[p_];
    if (c == '{') return ObjectValue(out, depth);
    if (c == '[') return ArrayValue(out, depth);
    if (c == '"') {
      std::string s;
      if (!StringValue(&s)) return false;
      *out = Json::String(s);
      return true;
    }
    if (c == 't') return Literal("true") && (*out = Json::Bool(true), true);
    if (c == 'f') return Literal("false") && (*out = Json::Bool(false), true);
    if (c == 'n') return Literal("null") && (*out = Json(), true);
    return NumberValue(out);
  }

  bool ObjectValue(Json* out, int depth) {
    ++p_;
    *out = Json::Object();
    Space();
    // The empty object is handled before the loop, so a trailing comma as in {"a":1,} fails with
    // "expected a member name".
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      Space();
      if (p_ >= t_.size() || t_[p_] != '"') return Error("expected a member name");
      std::string key;
      if (!StringValue(&key)) return false;
      Space();
      if (p_ >= t_.size() || t_[p_] != ':') return Error("expected ':'");
      ++p_;
      Space();
      Json v;
      if (!Value(&v, depth + 1)) return false;
      out->Set(key, std::move(v));
      Space();
      if (p_ >= t_.size()) return Error("unexpected end");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        return true;
      }
      return Error("expected ',' or '}'");
    }
  }

  bool ArrayValue(Json* out, int depth) {
    ++p_;
    *out = Json::Array();
    Space();
    // A trailing comma, as in [1,], sends the ] to Value, which fails it as an unexpected
    // character.
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      Space();
      Json v;
      if (!Value(&v, depth + 1)) return false;
      out->Push(std::move(v));
      Space();
      if (p_ >= t_.size()) return Error("unexpected end");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        return true;
      }
      return Error("expected ',' or ']'");
    }
  }

  bool Hex4(unsigned* v) {
    // The length is checked before reading, so the four digits never run past the end; hex letters
    // of either case are accepted.
    if (t_.size() - p_ < 4) return Error("short \\u escape");
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[p_++];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return Error("bad \\u escape");
      *v = *v << 4 | static_cast<unsigned>(d);
    }
    return true;
  }

  // Encodes one code point as UTF-8 in one to four bytes: U+00E9 becomes C3 A9, and U+1F600
  // becomes F0 9F 98 80.
  static void Utf8(unsigned cp, std::string* s) {
    if (cp < 0x80) {
      *s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *s += static_cast<char>(0xC0 | cp >> 6);
      *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *s += static_cast<char>(0xE0 | cp >> 12);
      *s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *s += static_cast<char>(0xF0 | cp >> 18);
      *s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      *s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool StringValue(std::string* s) {
    ++p_;
    for (;;) {
      if (p_ >= t_.size()) return Error("unterminated string");
      // Unescaped bytes from 0x20 upward are copied as they are, without any UTF-8 check; only raw
      // control characters below 0x20 are refused.
      const unsigned char c = static_cast<unsigned char>(t_[p_++]);
      if (c == '"') return true;
      if (c < 0x20) return Error("control character in a string");
      if (c != '\\') {
        *s += static_cast<char>(c);
        continue;
      }
      if (p_ >= t_.size()) return Error("unterminated string");
      const char e = t_[p_++];
      switch (e) {
        case '"': *s += '"'; break;
        case '\\': *s += '\\'; break;
        case '/': *s += '/'; break;
        case 'b': *s += '\b'; break;
        case 'f': *s += '\f'; break;
        case 'n': *s += '\n'; break;
        case 'r': *s += '\r'; break;
        case 't': *s += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned lo = 0;
            if (t_.compare(p_, 2, "\\u") != 0) return Error("lone surrogate");
            p_ += 2;
            if (!Hex4(&lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return Error("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Error("lone surrogate");
          }
          Utf8(cp, s);
          break;
        }
        default: return Error("bad escape");
      }
    }
  }

  // The RFC 8259 number grammar is checked here first, and only the checked span is handed to
  // strtod, so forms strtod would take, such as hex, inf or a leading plus, never reach it.
  bool NumberValue(Json* out) {
    const size_t start = p_;
    if (p_ < t_.size() && t_[p_] == '-') ++p_;
    if (p_ >= t_.size() || !isdigit(t_[p_])) return Error("unexpected character");
    // A leading zero takes no further digits, so in 01 reading stops after the 0, and the 1 then
    // fails as text after the document or as a missing separator.
    if (t_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < t_.size() && isdigit(t_[p_])) ++p_;
    }
    if (p_ < t_.size() && t_[p_] == '.') {
      ++p_;
      if (p_ >= t_.size() || !isdigit(t_[p_])) return Error("bad number");
      while (p_ < t_.size() && isdigit(t_[p_])) ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size() || !isdigit(t_[p_])) return Error("bad number");
      while (p_ < t_.size() && isdigit(t_[p_])) ++p_;
    }
    *out = Json::Number(std::strtod(t_.substr(start, p_ - start).c_str(), nullptr));
    return true;
  }

  // This member is found ahead of the C library's isdigit, so digits are ASCII only, independent
  // of the locale, and a plain char is accepted.
  static bool isdigit(char c) { return c >= '0' && c <= '9'; }

  const std::string& t_;
  size_t p_ = 0;
  std::string why_;
};

}  // namespace

// Parsing into a local value leaves *out unchanged when the text fails.
bool Json::Parse(const std::string& text, Json* out, std::string* err) {
  Json doc;
  Parser p(text);
  if (!p.Document(&doc, err)) return false;
  *out = std::move(doc);
  return true;
}

}  // namespace ravctl
