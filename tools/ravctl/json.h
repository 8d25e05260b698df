// A small JSON document model: what ravctl prints with --json and the backup
// files it writes and reads back. Parsing is bounded (nesting depth, input
// size is the caller's file) and never throws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravctl {

class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Json() = default;
  static Json Bool(bool b);
  static Json Number(double n);
  static Json String(const std::string& s);
  static Json Array();
  static Json Object();

  Type type() const { return type_; }
  bool is(Type t) const { return type_ == t; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  const std::string& str() const { return string_; }
  const std::vector<Json>& items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }

  // Appends to an array; sets a member of an object (replacing one of the
  // same name). Both return *this for chaining.
  Json& Push(Json v);
  Json& Set(const std::string& key, Json v);

  // The member of that name, or null.
  const Json* Get(const std::string& key) const;
  // A number member that is a whole number in [0, max].
  bool GetUnsigned(const std::string& key, uint64_t max, uint64_t* out) const;
  // A string member.
  bool GetString(const std::string& key, std::string* out) const;

  // Two-space indented text with a final newline.
  std::string Dump() const;

  // Strict RFC 8259 text; false with a reason on anything else.
  static bool Parse(const std::string& text, Json* out, std::string* err);

 private:
  void DumpTo(std::string* s, int indent) const;

  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// Shorthands for building output.
inline Json J(const std::string& s) { return Json::String(s); }
inline Json J(const char* s) { return Json::String(s); }
inline Json J(double n) { return Json::Number(n); }
inline Json J(unsigned n) { return Json::Number(n); }
inline Json J(int n) { return Json::Number(n); }
inline Json J(bool b) { return Json::Bool(b); }

}  // namespace ravctl
