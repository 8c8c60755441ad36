#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A fast reader of a manifest document for the few members the launcher
// reads: one pass over the text that checks all of it but keeps only the
// members asked for, so that a large manifest (long release notes, many
// entries the launcher never reads) costs neither a tree of its own nor the
// memory for one.
//
// It reads only plain JSON whose meaning is beyond doubt, and answers
// nullopt for everything else: comments, bytes after the root value, raw
// control characters or an unknown escape in a string, a \u escape of a
// surrogate, numbers that are no plain JSON number (a leading zero, "+1",
// ".5") or that are long or have a long exponent, nesting deeper than
// kDeepest, and any text that is not JSON. The caller then reads the
// document with jsoncpp (Json::Reader), whose reading of such documents
// stays the one that counts. On what it does read, it gives the same as
// jsoncpp's reader for every member asked for: the same type (a number is
// an integer when it has no fraction and no exponent and fits in 64 bits,
// negative ones down to -2^63, and a real otherwise), the same characters
// of a string (escapes decoded, other bytes as they are), the same boolean,
// and of a key given twice, the last.
//
// Stateless; nothing throws; safe on any thread.
namespace ManifestJson {

// The deepest nesting read (jsoncpp reads deeper ones).
constexpr int kDeepest = 64;

// The members to keep: each named member of the object it is asked of, and
// inside it (when it is an object) its own members asked for.
struct Wanted {
  // The members' names and, at the same index, what is asked inside each.
  std::vector<std::string> names;
  std::vector<Wanted> inside;
  // Adds (or finds) member key and answers what is asked inside it.
  Wanted& operator[](const std::string& key);
  const Wanted* find(const std::string& key) const;
};

// A value read, with the part of jsoncpp's Json::Value's questions that the
// manifest's reading asks. An object holds only the members asked for; an
// array asked for holds its items (each an object or array of them holding
// nothing but its type); an array or an object not asked into holds nothing
// but its type.
class Value {
 public:
  Json::ValueType type() const { return mType; }
  bool isNull() const { return mType == Json::nullValue; }
  bool isObject() const { return mType == Json::objectValue; }
  bool isArray() const { return mType == Json::arrayValue; }
  // An array's items kept (none for any other type).
  Json::ArrayIndex size() const {
    return mType == Json::arrayValue ? static_cast<Json::ArrayIndex>(mValues.size()) : 0;
  }
  // Item i of an array kept; null past its end.
  const Value& operator[](Json::ArrayIndex i) const {
    return i < size() ? mValues[i] : nullSingleton();
  }
  bool isString() const { return mType == Json::stringValue; }
  bool isBool() const { return mType == Json::booleanValue; }
  bool isNumeric() const {
    return mType == Json::intValue || mType == Json::uintValue || mType == Json::realValue;
  }
  // A non-negative integer.
  bool isUInt64() const {
    return (mType == Json::intValue || mType == Json::uintValue) && (!mNegative || mMagnitude == 0);
  }
  uint64_t asUInt64() const { return isUInt64() ? mMagnitude : 0; }
  // A string's characters, "true" or "false"; "" for any other type.
  std::string asString() const;
  // The member key (the last of that name) when asked for and there; null.
  const Value* find(const char* begin, const char* end) const;
  static const Value& nullSingleton();

 private:
  friend class Reader;
  Json::ValueType mType = Json::nullValue;
  bool mNegative = false;
  bool mBoolean = false;
  uint64_t mMagnitude = 0;
  std::string mText;
  // An object's members kept: names and, at the same index, values; an
  // array's items in mValues.
  std::vector<std::string> mNames;
  std::vector<Value> mValues;
};

// The document's root value with the members wanted (of the root, when it
// is an object); nullopt when the document is not one this reader reads
// (see above).
std::optional<Value> parse(const std::string& body, const Wanted& wanted);

}  // namespace ManifestJson
